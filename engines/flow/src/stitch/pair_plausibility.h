// Whether a keyframe pair's transform is one the images and a pass along a shelf can give.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// How far (upright full-size pixels) a match may land from where a pair's model carries it and
// still agree with the model: the model fit's own reprojection threshold.
inline constexpr double kPairInlierDistance = 5.0;

// How far the back of a shelf's deepest facings (40 cm behind the edge at 1 m) moves against its
// front over one step of the camera along it: the depths of a shelf spread a step between this
// share of the front's shift and all of it.
inline constexpr double kShelfDepthRatio = 0.7;

// The fewest inliers that back a pair's model: unrelated views (another shelf, a blank stretch)
// leave a chance model a dozen or two at most.
inline constexpr int kMinPairInliers = 24;

// True when previous_from_current (3 x 3, 32-bit float) is a step between two keyframes that a
// phone carried along a shelf, or a shelf robot's camera, can make: the current view maps onto a
// convex quadrilateral whose area is within a factor of 1.6 of the view's, stretched by at most
// 45 % more along one axis than along the other at its centre (the shear that a translation
// past a shelf seen at a slant gives), and its corners' depth changes by at most a third against
// its centre's (a turn of the phone by a third of its field of view or so). `corners` are the
// upright view's corners.
bool isPlausiblePanStep(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners);

// How the matches of a pair back a model over the overlap it gives, on a 6 x 6 grid over the
// previous view.
struct PairSupport {
  int inliers = 0;         // matches the model carries within kPairInlierDistance of their partners
  int matchedCells = 0;    // cells of the overlap that hold at least two matches
  int supportedCells = 0;  // of those, the cells that hold an inlier
};

// Measures the support of previous_from_current by the matches currentPoints[i] ->
// previousPoints[i]; only matches whose previous point lies in the overlap count towards the
// cells. All zero for mismatched lists or corners.
PairSupport measureSupport(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& currentPoints,
                           const std::vector<cv::Point2f>& previousPoints, const std::vector<cv::Point2f>& corners);

// True when the matches back previous_from_current: at least kMinPairInliers inliers, and inliers
// in at least three in eight of the overlap's cells that hold matches. A model that follows one
// object (a repeated facing seen at the wrong place, something passing close to the camera)
// leaves the rest of the overlap's matches unexplained. The share tolerates what depth does to a
// real shelf: where facings stand at other depths than the surface the model follows, their
// matches miss it by more than the inlier distance.
bool isSupportedByMatches(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& currentPoints,
                          const std::vector<cv::Point2f>& previousPoints, const std::vector<cv::Point2f>& corners);

// True when previous_from_current carries the view's centre to within 5 % of the view's shorter
// side plus 25 % of the shift's length plus `guessed` of where `trackedShift` puts it: the scene's
// shift from the previous keyframe to the current one, as tracking the frames in between found it
// (content at x in the previous keyframe shows at x + trackedShift in the current one). Tracking
// follows the scene from frame to frame, where the model may follow something crossing in front of
// it or a repeated facing; the slack covers what depth does (tracking and the model may follow
// facings at different depths) and tracking's own drift. `guessed` is the length of the steps
// tracking took to go on as before while it had lost the scene: the scene may have made each of
// them anywhere between standing still and going twice as fast (a walk's pace doubles from one
// frame to the next at a few frames a second).
bool agreesWithTracking(const cv::Mat& previous_from_current, cv::Point2f trackedShift,
                        const std::vector<cv::Point2f>& corners, float guessed = 0.0f);

// How far previous_from_current carries the view's centre from where `trackedShift` puts it
// (upright pixels): what agreesWithTracking holds to its slack. Infinite when it cannot carry it.
double offTracking(const cv::Mat& previous_from_current, cv::Point2f trackedShift,
                   const std::vector<cv::Point2f>& corners);

// How far previous_from_current (3 x 3) carries a corner of the view from where the shift it gives
// the view's centre would (upright pixels): naught for a pure shift. `corners` are the view's;
// infinite when they are not four.
double leanOf(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners);

// A surface that carries every corner of the view to within this share of the view's shorter side
// of where the shift it gives the centre puts them keeps to one depth.
inline constexpr double kLevelLean = 0.05;

// True when previous_from_current carries every corner of the view to within kLevelLean of the
// view's shorter side of the shift it gives the centre: a surface that keeps to one depth.
bool isLevel(const cv::Mat& previous_from_current, const std::vector<cv::Point2f>& corners);

// True when previous_from_current carries every corner of the view, not only its centre, to where
// agreesWithTracking would have the centre go (with the same slack, without guessed steps): a model
// that fits one part of the view only may lean out of the scene's depth across the rest. A model
// that keeps every corner within 5 % of the view's shorter side of the shift it gives the centre
// keeps to one depth, which may lie as far from what tracking followed as the depths of a shelf
// spread the step: beyond tracking's step (the front moves up to 1 / 0.7 times as far as the back
// that tracking may have followed) its slack is at least 3 / 7 of the tracked shift's length, short
// of it (the back moves 0.7 times as far as the front) at least 0.3. Which side a surface lies on
// is that of its centre's offset along the tracked shift.
bool agreesWithTrackingEverywhere(const cv::Mat& previous_from_current, cv::Point2f trackedShift,
                                  const std::vector<cv::Point2f>& corners);

// True when previous_from_current carries the view's centre short of where `trackedShift` puts it
// by more than 27 % of the shift's length, along it; also when it cannot carry the centre or
// `corners` are not four; false when tracking saw no step. Tracking follows the shift most corners
// share, which lies among the facings rather than on the shelf's front edge, so the back of the
// deepest facings lags it by less than the whole spread of a shelf's depths (0.3 of the front's
// step): on the walks measured (seeds 1 to 400, 7,200 pairs) every model placed right lagged
// tracking by 0.25 of its step at most, and the models that lagged it by 0.29 to 0.34 had followed
// a repeated facing a pitch behind the back of the shelf. Models beyond tracking are left to
// agreesWithTrackingEverywhere's slack: the front moves up to 1 / 0.7 times as far as the back.
bool lagsTracking(const cv::Mat& previous_from_current, cv::Point2f trackedShift,
                  const std::vector<cv::Point2f>& corners);

// The same as agreesWithTracking for one match: the point `current` of the current keyframe shows
// at `previous` in the previous one.
bool movesAsTracked(cv::Point2f current, cv::Point2f previous, cv::Point2f trackedShift,
                    const std::vector<cv::Point2f>& corners, float guessed = 0.0f);

}  // namespace lindqor
