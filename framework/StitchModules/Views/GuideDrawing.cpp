/*
 * Converts one flat array of tracking values into view geometry, without any widget.
 * guideDrawing() first rejects arrays that are too short or untracked, then derives one scale and
 * two offsets, and maps the positions through getPoint(). The ring is always filled in for an
 * accepted status, the target only for a long enough one.
 */
#include "StitchModules/Views/GuideDrawing.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace vantelle {
namespace {

// Positions in the tracking status.
enum Index : std::size_t {
  kTracked = 0,
  kCode = 1,
  kProgress = 3,
  kWorkWidth = 4,
  kWorkHeight = 5,
  kTolerance = 6,
  kGuideX = 7,
  kGuideY = 8,
  kCentreX = 25,
  kCentreY = 26,
  kTargetX = 27,
  kTargetY = 28,
};
// 27 values reach up to kCentreY; the target's two coordinates are the last of the 29.
constexpr std::size_t kWithoutTarget = 27;
constexpr std::size_t kWithTarget = 29;

}  // namespace

double getPoint(float originalValue, float scale, double offset) { return offset + double{scale} * originalValue; }

std::optional<GuideDrawing> guideDrawing(std::span<const float> status, QSizeF size) {
  if (status.size() < kWithoutTarget || status[kTracked] != 1) return std::nullopt;
  const double w = size.width();
  const double h = size.height();
  GuideDrawing drawing;
  // The smaller ratio lets 1.5 times the working image fit both ways: 480 x 640 in a 360 x 720
  // view gives min(0.5, 0.75) = 0.5.
  drawing.scale = std::min(w / (1.5 * status[kWorkWidth]), h / (1.5 * status[kWorkHeight]));
  drawing.lineUnit = std::max(std::max(w, h) * 0.005, 1.0);
  const double s = drawing.scale;
  // The guide point lands in the middle of the view.
  const auto scale = static_cast<float>(s);
  // With w = 360, s = 0.5 and guide x = 240 the offset is 180 - 120 = 60, and 240 maps to 60 + 120
  // = 180, the middle.
  const double offsetX = w / 2 - s * status[kGuideX];
  const double offsetY = h / 2 - s * status[kGuideY];
  const auto view_from_work = [&](float x, float y) {
    return QPointF(getPoint(x, scale, offsetX), getPoint(y, scale, offsetY));
  };

  if (status.size() >= kWithTarget) {
    GuideDrawing::Target target;
    target.current = view_from_work(status[kCentreX], status[kCentreY]);
    target.target = view_from_work(status[kTargetX], status[kTargetY]);
    // One near axis is enough: distances of 5 across and 200 down are drawn, 10 across and 11 down
    // are not.
    target.drawn = std::abs(target.target.x() - target.current.x()) < 10 ||
                   std::abs(target.target.y() - target.current.y()) <= 10;
    target.dotRadius = status[kTolerance] * s / 1.2;
    drawing.target = target;
  }

  drawing.ringCentre = QPointF(w / 2, h / 2);
  drawing.ringRadius = status[kTolerance] * s;
  const float progress = status[kProgress];
  // Progress 0.25 gives a green quarter ring; a value outside the range gives a closed ring
  // coloured by the code.
  if (progress >= 0 && progress <= 1.1f) {
    drawing.ringColor = GuideDrawing::RingColor::green;
    drawing.ringSweep = 2 * std::numbers::pi * progress;
  } else {
    drawing.ringColor = status[kCode] == 0 ? GuideDrawing::RingColor::blue : GuideDrawing::RingColor::red;
    drawing.ringSweep = 2 * std::numbers::pi;
  }
  return drawing;
}

}  // namespace vantelle
