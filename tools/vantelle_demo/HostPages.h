#pragma once

#include <filesystem>
#include <functional>
#include <optional>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Model/StitchingMode.h"
#include "SampleShelf.h"
#include "platform/qt/Screen.h"

class QLabel;
class QProgressBar;
class QPushButton;
class QWidget;

namespace vantelle::demo {

// The start page: one button per mode (object names "Photo series", "Video", "Flow"), the state of
// the sample shelf while it is made, and a line of news. Tells `onAppear` each time it is on show
// again, after what it presented is gone.
class StartPage final : public platform::Screen {
 public:
  std::function<void(StitchingMode)> onMode;
  std::function<void()> onAppear;

  void showMessage(const QString& text);
  QString message() const;
  // The mode buttons take taps (true) or are greyed and take none.
  void setChoicesEnabled(bool enabled);
  bool choicesEnabled() const { return choicesEnabled_; }
  // "Preparing the sample shelf…" with how far it is (a moving bar before the first count); hidden
  // by hidePreparing.
  void showPreparing(std::optional<FrameCount> count);
  void hidePreparing();

 protected:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

 private:
  std::vector<QPushButton*> choices_;
  bool choicesEnabled_ = true;
  QWidget* preparing_ = nullptr;
  QProgressBar* progress_ = nullptr;
  QLabel* frames_ = nullptr;
  QLabel* message_ = nullptr;
};

// What one capture sent the host: the panorama it received (the host's copy, when there is one) and
// the callback log, one line per callback; "Start page" (object name "start page") dismisses it.
class ResultPage final : public platform::Screen {
 public:
  // `lines` as the host wrote them; copies are relative to `out`.
  ResultPage(std::vector<nlohmann::json> lines, std::filesystem::path out);

 protected:
  void viewDidLoad() override;

 private:
  const std::vector<nlohmann::json> lines_;
  const std::filesystem::path out_;
};

// The host's copy of the last panorama in `lines` (below `out`); empty when none was received or copied.
std::filesystem::path receivedPanorama(const std::vector<nlohmann::json>& lines, const std::filesystem::path& out);

}  // namespace vantelle::demo
