#pragma once

#include <filesystem>
#include <functional>
#include <vector>

#include <QString>
#include <nlohmann/json.hpp>

#include "Model/StitchingMode.h"
#include "platform/qt/Screen.h"

class QLabel;

namespace vantelle::demo {

// The start page: one button per mode and a line of news. Tells `onAppear` each time it is on show
// again, after what it presented is gone.
class StartPage final : public platform::Screen {
 public:
  std::function<void(StitchingMode)> onMode;
  std::function<void()> onAppear;

  void showMessage(const QString& text);

 protected:
  void viewDidLoad() override;
  void viewDidAppear(bool animated) override;

 private:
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
