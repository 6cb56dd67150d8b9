// The turn of the view between two keyframes that every depth of a shelf shares.
#pragma once

#include <optional>
#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// A camera carried along a shelf turns and moves between two keyframes. Facings face it, so the
// turn carries every depth alike and the move shifts each depth by its own amount along the way:
// the surfaces of the depths differ by the shift of the view's centre only. Across the way (the
// rows, on a pass along the shelf) the depths move alike but for what the camera's rise and a roll
// of its way give them, a pixel or two, so the matches of all depths show how the view turned,
// where a fit of the whole motion blends the depths and leans across the view. The shift across
// the way is not kept: each depth's own is measured (shiftOf).
// About the view's centre the turn carries a current point (x, y), with the centre's shift s, to
// the previous point ((d x - c y, c x + d y) + s) / (g x + h y + 1): a roll and a change of scale
// (c, d), a swing and a tilt (g, h).
class SharedTurn {
 public:
  // The turn that most matches current[i] -> previous[i] agree with across the way, within
  // `distance` (upright pixels), about the view's centre `centre`; none when fewer than
  // kMinPairInliers agree.
  static std::optional<SharedTurn> fit(const std::vector<cv::Point2f>& current, const std::vector<cv::Point2f>& previous,
                                       cv::Point2f centre, double distance);

  // The shift of the view's centre with which this turn carries `current` to `previous`: one
  // shift for all the matches of one depth.
  cv::Point2f shiftOf(cv::Point2f current, cv::Point2f previous) const;

  // The view's centre the turn is about.
  cv::Point2f centre() const { return centre_; }

  // previous_from_current of the surface that turns as this one and shifts the centre by `shift`.
  cv::Matx33d surface(cv::Point2f shift) const;

  // How far previous_from_current carries a corner of the view from where this turn's surface
  // through the same shift of the centre does (upright pixels): naught for a depth of the shelf.
  // Infinite when the corners are not four or the centre cannot be carried.
  double leanFrom(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners) const;

  // True when previous_from_current carries every corner of the view to within kLevelLean of the
  // view's shorter side of where this turn's surface through the same shift of the centre does:
  // a surface that keeps to one depth, where a blend of depths leans away from the turn. False
  // when the corners are not four or the centre cannot be carried.
  bool keepsToOneDepth(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners) const;

 private:
  SharedTurn(cv::Point2f centre, double c, double d, double g, double h) : centre_(centre), c_(c), d_(d), g_(g), h_(h) {}

  cv::Point2f centre_;
  double c_, d_, g_, h_;
};

}  // namespace lindqor
