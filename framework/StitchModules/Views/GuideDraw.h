#pragma once

#include <optional>
#include <vector>

#include <QPointer>
#include <QWidget>

namespace vantelle {

class GuideTake;

// The video screen's transparent full-screen guide drawing (GuideDrawing): the hold-still ring in the
// middle and, while the engine has a direction, the line to a dot at the next target, which also asks
// the hint banner for the "hint_move_dot" hint. Main thread only.
class GuideDraw final : public QWidget {
 public:
  explicit GuideDraw(QWidget* parent = nullptr);

  // Takes the tracking status of the last tracked frame, replacing the one before, and redraws on a
  // later turn of the main queue. Its length tells whether it carries the target (29 values).
  void updateDrawData(std::vector<float> drawData);
  const std::optional<std::vector<float>>& drawData() const { return drawData_; }

  // The hint banner the drawing sends its hint to; none by default.
  GuideTake* guideTake() const { return mGuideTake_; }
  void setGuideTake(GuideTake* guideTake) { mGuideTake_ = guideTake; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  void redraw();

  std::optional<std::vector<float>> drawData_;
  QPointer<GuideTake> mGuideTake_;
};

}  // namespace vantelle
