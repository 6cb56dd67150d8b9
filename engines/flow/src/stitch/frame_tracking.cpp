#include "flow/src/stitch/frame_tracking.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <opencv2/features2d.hpp>
#include <opencv2/video/tracking.hpp>

#include "flow/src/stitch/pyramid_flow.h"

namespace lindqor {
namespace {

// Corners that moved with the scene: enough to go on following the scene's motion (a share of the
// corners found again, and a dozen at least), and enough to take up a motion when nothing is
// followed (a share of all the corners looked for).
constexpr double kMinFollowedShare = 0.1;
constexpr size_t kMinFollowedCorners = 12;
constexpr double kMinAcquiredShare = 0.3;
// A corner moved with a shift when it landed within 2 px plus 15 % of the shift's length of it
// (thumbnail pixels). Between the frames of a video, what depth and a hand's acceleration change
// stays within that; anything that moves on its own by more is not the scene.
constexpr float kAgreementSlack = 2.0f;
constexpr float kAgreementShare = 0.15f;
// The longest step the tracker follows reliably, as a share of the thumbnail's shorter side.
constexpr float kMaxStep = 1.0f / 3.0f;
// A corner whose patch differs by more than this (mean absolute grey level) where the tracker
// left it was not found: the view changed too much around it.
constexpr float kMaxPatchDifference = 12.0f;
// How many frames a shift stays looked for once the scene is lost: something crossing close to
// the camera may hide most of it for a few frames.
constexpr int32_t kMaxFramesLost = 5;
// The tracker's search window and its pyramid's levels above the thumbnail.
const cv::Size kWindow(25, 25);
constexpr int kPyramidLevels = 2;
const FlowSettings kFlowSettings{kWindow, kPyramidLevels,
                                 cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 1e-4};

// One detector for the process: detection keeps no state in the object between calls.
cv::ORB& orb_det() {
  static const cv::Ptr<cv::ORB> detector = cv::ORB::create(256, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
  return *detector;
}

float median(std::vector<float> values) {
  const auto middle = values.begin() + static_cast<std::ptrdiff_t>(values.size() / 2);
  std::nth_element(values.begin(), middle, values.end());
  return *middle;
}

// The median shift of the corners that moved about as `around` did, and their number.
std::pair<cv::Point2f, size_t> agreeingShift(const std::vector<cv::Point2f>& shifts, cv::Point2f around) {
  const float tolerance = kAgreementSlack + kAgreementShare * std::hypot(around.x, around.y);
  std::vector<float> xs, ys;
  for (const cv::Point2f& s : shifts) {
    if (std::hypot(s.x - around.x, s.y - around.y) > tolerance) continue;
    xs.push_back(s.x);
    ys.push_back(s.y);
  }
  if (xs.empty()) return {around, 0};
  return {{median(xs), median(ys)}, xs.size()};
}

// The shift found around `around` (thumbnail pixels), and the number of corners that agree on it;
// twice, the second time around the agreeing corners themselves.
std::pair<cv::Point2f, size_t> sharedShift(const std::vector<cv::Point2f>& shifts, cv::Point2f around) {
  return agreeingShift(shifts, agreeingShift(shifts, around).first);
}

// The scene's shift in thumbnail pixels, and the corners that agree on it.
struct SharedShift {
  cv::Point2f shift;
  size_t agreeing = 0;
};

// The scene's shift in thumbnail pixels, from the shifts of the corners found again: the shift
// `followed` (the scene's latest) still shared by enough of them, else one most corners share.
// `looked_for` is the number of corners tracking began with.
std::optional<SharedShift> sceneShift(const std::vector<cv::Point2f>& shifts, size_t looked_for,
                                      std::optional<cv::Point2f> followed) {
  if (shifts.empty()) return std::nullopt;
  if (followed) {
    const auto [shift, agreeing] = sharedShift(shifts, *followed);
    if (agreeing >= kMinFollowedCorners &&
        static_cast<double>(agreeing) >= kMinFollowedShare * static_cast<double>(shifts.size())) {
      return SharedShift{shift, agreeing};
    }
  }
  std::vector<float> xs, ys;
  for (const cv::Point2f& s : shifts) {
    xs.push_back(s.x);
    ys.push_back(s.y);
  }
  const auto [shift, agreeing] = sharedShift(shifts, {median(xs), median(ys)});
  if (static_cast<double>(agreeing) < kMinAcquiredShare * static_cast<double>(looked_for)) return std::nullopt;
  return SharedShift{shift, agreeing};
}

// What tracking the corners from one start found: whether any corner was found at all, the shifts
// (thumbnail pixels) of those whose patch looks alike at both ends, and the scene's shift among them.
struct TrackedCorners {
  bool tracked = false;
  std::vector<cv::Point2f> shifts;
  std::optional<SharedShift> scene;
};

// What one search of the corners `start` found (see TrackedCorners), the scene's shift told by
// sceneShift, a step beyond `max_step` counting as none.
TrackedCorners foundCorners(const CornerFlow& flow, const std::vector<cv::Point2f>& start,
                            std::optional<cv::Point2f> followed, float max_step) {
  TrackedCorners found;
  for (size_t i = 0; i < start.size(); ++i) {
    if (flow.found[i] == 0) continue;
    found.tracked = true;
    if (flow.patchDifference[i] <= kMaxPatchDifference) found.shifts.push_back(flow.end[i] - start[i]);
  }
  found.scene = sceneShift(found.shifts, start.size(), followed);
  if (found.scene && std::hypot(found.scene->shift.x, found.scene->shift.y) > max_step) found.scene.reset();
  return found;
}

}  // namespace

void detectTrackPoints(Frame& frame) { orb_det().detect(frame.smallImage, frame.trackPoints); }

std::vector<cv::Mat> trackingPyramid(const cv::Mat& thumbnail) {
  std::vector<cv::Mat> pyramid;
  cv::buildOpticalFlowPyramid(thumbnail, pyramid, kWindow, kPyramidLevels, true);
  return pyramid;
}

void measureMotion(const Frame& previous, Frame& frame) {
  const bool trackable = !previous.trackPoints.empty() && previous.smallImage.size() == frame.smallImage.size();
  measureMotion(previous, trackable ? trackingPyramid(previous.smallImage) : std::vector<cv::Mat>{}, frame,
                trackable ? trackingPyramid(frame.smallImage) : std::vector<cv::Mat>{});
}

void readTrackPatches(const Frame& frame, const std::vector<cv::Mat>& pyramid, CornerPatches& patches) {
  std::vector<cv::Point2f> start;
  cv::KeyPoint::convert(frame.trackPoints, start);
  readCornerPatches(pyramid, start, kFlowSettings, patches);
}

void measureMotion(const Frame& previous, const std::vector<cv::Mat>& from, Frame& frame,
                   const std::vector<cv::Mat>& to, SideThread* side, const CornerPatches* patches) {
  frame.motion = cv::Point2f(0, 0);
  frame.moveDirection = 0;
  frame.scene = SceneTrack{};
  // A frame of another size than the one before cannot be tracked against it.
  if (previous.trackPoints.empty() || previous.smallImage.size() != frame.smallImage.size()) return;
  std::vector<cv::Point2f> start;
  cv::KeyPoint::convert(previous.trackPoints, start);
  // The thumbnail is upright but squeezed differently along each axis; scale each axis back.
  const cv::Size upright = uprightSize(frame);
  const float sx = static_cast<float>(upright.width) / static_cast<float>(frame.smallImage.cols);
  const float sy = static_cast<float>(upright.height) / static_cast<float>(frame.smallImage.rows);
  std::optional<cv::Point2f> followed;
  if (previous.scene.followed) followed = cv::Point2f(previous.scene.followed->x / sx, previous.scene.followed->y / sy);
  const float max_step = kMaxStep * static_cast<float>(std::min(frame.smallImage.cols, frame.smallImage.rows));

  // Searching from standing still, a step longer than the window's half reaches the corners on
  // the pyramid's coarser levels only, where a repeated facing nearer standing still may take
  // them; searching from the scene's latest step, a sudden stop may take them to a repeat just as
  // well. Beyond that step both searches run, and the one whose scene more corners agree on wins:
  // a repeat takes the corners on the facings it repeats, the scene those on everything else too.
  std::vector<cv::Point2f> guesses{cv::Point2f()};
  if (followed && std::hypot(followed->x, followed->y) > 0.5f * static_cast<float>(kWindow.width)) {
    guesses.push_back(*followed);
  }
  const std::vector<CornerFlow> flows = flowCorners(from, to, start, guesses, kFlowSettings, side, patches);
  TrackedCorners corners = foundCorners(flows.front(), start, followed, max_step);
  if (flows.size() > 1) {
    TrackedCorners ahead = foundCorners(flows.back(), start, followed, max_step);
    if (ahead.scene && (!corners.scene || ahead.scene->agreeing > corners.scene->agreeing)) corners = std::move(ahead);
  }
  if (!corners.tracked) {
    frame.scene.lost = true;
    return;
  }
  // The motion is that of the corners found again: one whose patch differs where the tracker left
  // it stopped short or strayed. Between frames far apart (a few frames a second, a shelf in
  // depth) many stop short, and their mean fell a quarter short of the scene's shift, so that
  // keyframes came a quarter of a view late.
  cv::Point2f sum(0, 0);
  for (const cv::Point2f& s : corners.shifts) sum += s;
  if (!corners.shifts.empty()) {
    const auto n = static_cast<float>(corners.shifts.size());
    frame.motion = cv::Point2f(sum.x / n * sx, sum.y / n * sy);
  }
  frame.moveDirection = frame.motion.x > 0 ? 2 : frame.motion.x < 0 ? 1 : 0;

  if (corners.scene) {
    frame.scene.shift = cv::Point2f(corners.scene->shift.x * sx, corners.scene->shift.y * sy);
    frame.scene.followed = frame.scene.shift;
    return;
  }
  frame.scene.lost = true;
  if (previous.scene.followed && previous.scene.framesSinceTold < kMaxFramesLost) {
    frame.scene.followed = previous.scene.followed;
    frame.scene.framesSinceTold = previous.scene.framesSinceTold + 1;
  }
}

}  // namespace lindqor
