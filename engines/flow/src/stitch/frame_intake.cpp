// Stitcher: what happens to each camera frame.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>
#include <memory>
#include <stdexcept>
#include <string>

#include "flow/src/cvml/unit_detector.h"
#include "flow/src/stitch/frame_conversion.h"
#include "flow/src/stitch/frame_tracking.h"
#include "flow/src/stitch/serial_region.h"
#include "flow/src/stitch/stitcher.h"

namespace lindqor {
namespace {

// A keyframe needs the scene to move this far (upright pixels) per frame of a 30 frames a second
// camera: measured per unit of time, so that frames the caller drops do not make it move faster.
constexpr float kMinKeyframeMotion = 10.0f;
constexpr double kFrameInterval = 1000.0 / 30.0;  // milliseconds
// Below this pace (upright pixels per frame of that camera) the camera has come to rest, and a
// rest more than a seventh of a view from the last keyframe makes a keyframe: a pass ends, or
// pauses, at rest, and what the frames showed since the last keyframe would be lost otherwise.
constexpr float kRestMotion = 2.0f;
constexpr float kRestShare = 0.15f;
// The longest time between two frames of a camera stream (two frames a second), milliseconds.
constexpr int64_t kMaxFrameInterval = 500;

// What the summed frame-to-frame shifts may be off by, as a share of the view.
constexpr float kTrackingError = 0.02f;

// Unit detection runs on every tenth frame; its boxes are moved along in between.
constexpr int32_t kDetectionInterval = 10;

// The corners of `frame` the next frame tracks, and their patches in its `pyramid`.
void findCorners(Frame& frame, const std::vector<cv::Mat>& pyramid, CornerPatches& patches) {
  detectTrackPoints(frame);
  readTrackPatches(frame, pyramid, patches);
}

}  // namespace

int Stitcher::processFrame(const FrameDataInput* input, FrameDataOutput* output) {
  std::lock_guard lock(frame_mutex_);
  if (reset_) return 0;
  try {
    Frame frame;
    if (runSerially([&] { return convertFrameDataInputToFrame(input, frame); }) == 0) {
      return intakeFrame(*input, frame, output);
    }
  } catch (const std::exception&) {  // an allocation failure loses the frame, not the run
  }
  error_callback_(ERROR_STITCH_PROCESS);
  return 1;
}

int Stitcher::intakeFrame(const FrameDataInput& input, Frame& frame, FrameDataOutput* output) {
  frame.index = intake_.frameCounter;
  if (frame.index != 0 && frame.timestamp == 0) frame.timestamp = frame.index;
  // The network runs on OpenCV's worker pool; the tracking steps are too small to gain from it.
  // The previous frame's corners are found by now, so that the network has the pool to itself.
  const bool detecting = frame.index % kDetectionInterval == 0;
  if (detecting) {
    awaitPreviousCorners();
    detectUnits(input, frame);
  }
  // The thumbnail's pyramid is built once: this frame's search into it and the next frame's out
  // of it. The search needs the previous frame's corners and shares its corners with the side
  // thread.
  std::vector<cv::Mat> pyramid;
  runSerially([&] {
    pyramid = trackingPyramid(frame.smallImage);
    awaitPreviousCorners();
    if (frame.index >= 1) {
      measureMotion(intake_.previous, intake_.previousPyramid, frame, pyramid, &side_thread_, &intake_.previousPatches);
    }
  });
  intake_.shiftSinceKeyframe += frame.motion;
  if (frame.index >= 1) {
    // While the scene is briefly lost, it is taken to go on as it went; how far it went so is kept,
    // as the scene may have changed its pace meanwhile.
    const std::optional<cv::Point2f> step = frame.scene.step();
    if (intake_.trackedSinceKeyframe && step) {
      *intake_.trackedSinceKeyframe += *step;
      if (!frame.scene.shift) intake_.guessedSinceKeyframe += std::hypot(step->x, step->y);
    } else {
      intake_.trackedSinceKeyframe.reset();
    }
  }

  bool refused = false;
  if (!stop_) {
    setKeyframe(frame);
    if (frame.isKeyframe) {
      if (keyframes_.published() < static_cast<uint64_t>(config_.max_num_keyframes)) {
        if (runSerially([&] { return decodeFrameImage(input, frame); }) != 0) {
          error_callback_(ERROR_STITCH_PROCESS);
          return 1;
        }
        storeKeyframe(frame);
      } else {
        frame.isKeyframe = false;
        refused = true;
      }
    }
  }
  // Fresh boxes already sit where this frame shows the units.
  carryUnits(frame, !detecting);
  intake_.previous = frame.clone();
  intake_.previousPyramid = std::move(pyramid);
  ++intake_.frameCounter;
  findPreviousCorners();

  if (convertFrameToFrameDataOutput(frame, output) != 0) {
    error_callback_(ERROR_STITCH_PROCESS);
    return 1;
  }
  if (refused && !intake_.refusalReported) {
    intake_.refusalReported = true;
    error_callback_(ERROR_STITCH_MAX_KEYFRAMES);
    return 1;
  }
  return 0;
}

int Stitcher::setKeyframe(Frame& frame) {
  frame.isKeyframe = frame.index == 0;  // a run starts with a keyframe, moving or not
  if (frame.isKeyframe) return 0;
  // A slow pan never moves 10 px a frame, and a fast one can leave the last keyframe behind
  // within key_frame_sep: whatever the pace, a frame whose successor, moving as it did, would be
  // half a view from the last keyframe becomes a keyframe, so consecutive keyframes always
  // overlap by at least half. Half a view less the tracking's error, that is, and measured on
  // the scene tracking follows: on a shelf in depth the shelf edges in front move up to a third
  // more, and overlap by less.
  const cv::Size upright = uprightSize(frame);
  const float view = static_cast<float>(std::min(upright.width, upright.height));
  const float half_view = (0.5f - kTrackingError) * view;
  if (keyframes_.published() > 0 && movedSinceKeyframe(frame, true) >= half_view) {
    frame.isKeyframe = true;
    return 0;
  }
  const bool rests = !frame.scene.lost && paceOf(frame) < kRestMotion && keyframes_.published() > 0 &&
                     movedSinceKeyframe(frame, false) >= (kRestShare - kTrackingError) * view;
  // A frame whose scene cannot be followed from the one before may show anything by now.
  if (!rests && !frame.scene.lost && paceOf(frame) < kMinKeyframeMotion) return 0;
  if (keyframes_.published() > 0) {
    // Unsigned, as the configuration is read: a timestamp that goes back counts as far ahead.
    const uint64_t gap =
        static_cast<uint64_t>(frame.timestamp) - static_cast<uint64_t>(intake_.lastKeyframeTimestamp);
    if (gap <= static_cast<uint64_t>(config_.key_frame_sep)) return 1;
  }
  frame.isKeyframe = true;
  return 0;
}

// The mean motion of the corners found again falls short of the scene's shift where many of them
// stop short: a few frames a second past facings in depth, by up to half over several frames, so
// that keyframes came two thirds of a view apart and a repeated facing placed the pair, or a pass's
// last stretch before it came to rest was left out. The longer of that sum and the scene's own
// shift, where tracking followed it, counts.
float Stitcher::movedSinceKeyframe(const Frame& frame, bool ahead) const {
  const cv::Point2f mean = intake_.shiftSinceKeyframe + (ahead ? frame.motion : cv::Point2f());
  float moved = std::hypot(mean.x, mean.y);
  const std::optional<cv::Point2f> step = frame.scene.step();
  if (intake_.trackedSinceKeyframe && step) {
    const cv::Point2f scene = *intake_.trackedSinceKeyframe + (ahead ? *step : cv::Point2f());
    moved = std::max(moved, std::hypot(scene.x, scene.y));
  }
  return moved;
}

float Stitcher::paceOf(const Frame& frame) const {
  const float moved = std::hypot(frame.motion.x, frame.motion.y);
  // Without time between the two frames (timestamps missing or repeated), per frame; and per frame
  // too after a pause no camera stream makes: such a frame is a shot of its own (photographs fed
  // one by one), whose step says nothing of a pace.
  const int64_t interval = frame.timestamp - intake_.previous.timestamp;
  if (interval <= 0 || interval > kMaxFrameInterval) return moved;
  return static_cast<float>(moved * kFrameInterval / static_cast<double>(interval));
}

void Stitcher::storeKeyframe(Frame& frame) {
  const size_t k = keyframes_.published();
  std::string stem = save_folder_ + "/keyframe_" + std::to_string(frame.timestamp);
  // A repeated timestamp would overwrite an earlier keyframe's files.
  if (!intake_.keyframeTimestamps.insert(frame.timestamp).second) stem += "_" + std::to_string(k);
  frame.localPath = stem + ".jpg";
  frame.compressedPath = stem + "_compressed_.jpg";
  intake_.lastKeyframeTimestamp = frame.timestamp;
  intake_.shiftSinceKeyframe = {};
  // Only a keyframe after another one has a tracked way from it.
  if (k > 0) {
    frame.trackedShift = intake_.trackedSinceKeyframe;
    frame.trackedGuess = intake_.guessedSinceKeyframe;
  }
  intake_.trackedSinceKeyframe = cv::Point2f();
  intake_.guessedSinceKeyframe = 0.0f;
  keyframes_.append(frame);
  wakeWorker();
}

// Found on the side thread after the frame is answered, while the camera delivers the next one:
// only the next frame's search needs them, and their patches, which it reads from this frame's
// pyramid alone. On a thumbnail the detector's OpenCV calls are single stripes that never wake the
// worker pool; a serial region around them would only hold OpenCV's process-wide nesting guard
// longer, keeping the worker's networks serial meanwhile.
void Stitcher::findPreviousCorners() {
  intake_.cornersPending = true;
  side_thread_.hand([this] { findCorners(intake_.previous, intake_.previousPyramid, intake_.previousPatches); });
}

void Stitcher::awaitPreviousCorners() {
  if (!intake_.cornersPending) return;
  intake_.cornersPending = false;
  try {
    side_thread_.finish();
  } catch (const std::exception&) {  // an allocation failure there: found here, or this frame is lost
    runSerially([&] { findCorners(intake_.previous, intake_.previousPyramid, intake_.previousPatches); });
  }
}

void Stitcher::detectUnits(const FrameDataInput& input, Frame& frame) {
  intake_.detections.clear();
  // Held for the call: a release on another thread then waits for the inference to end.
  std::shared_ptr<cvml::UnitDetector> detector;
  try {
    detector = cvml::UnitDetector::getInstance();
  } catch (const std::runtime_error&) {  // no detector loaded: frames carry no boxes
    return;
  }
  if (runSerially([&] { return decodeFrameImage(input, frame); }) != 0) return;
  (void)detector->infer(frame.image, intake_.detections, frame.orientation == 90, nullptr);
}

void Stitcher::carryUnits(Frame& frame, bool move) {
  for (cvml::Object& detection : intake_.detections) {
    if (move) {
      detection.x += frame.motion.x;
      detection.y += frame.motion.y;
    }
    frame.units.push_back(Unit{detection.x, detection.y, detection.w, detection.h});
  }
}

}  // namespace lindqor
