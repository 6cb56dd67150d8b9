#include <cmath>
#include <cstring>
#include <numbers>

#include <fmt/format.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Direction.h"
#include "PoseOptimizor.h"
#include "StitchError.h"
#include "Stitcher.h"
#include "Utils.h"

namespace Retail {
namespace {

// Frames of the sample-saving mode: every kSampleEvery-th of the first kSampleFrames is saved.
constexpr int kSampleFrames = 300;
constexpr int kSampleEvery = 30;
// Largest yaw a frame may take from its reference without a gyroscope.
constexpr double kMaxYawWithoutGyroscope = 5 * std::numbers::pi / 180;

double radians(double degrees) { return degrees * std::numbers::pi / 180; }

// An angle difference folded into [-pi/2, pi/2].
double wrap(double a) { return a - std::numbers::pi * std::round(a / std::numbers::pi); }

bool horizontal(int direction) { return direction == LEFT || direction == RIGHT; }

}  // namespace

int Stitcher::track(const std::uint8_t* buffer) {
  if (const int state = taskState(); state != OK) {
    return state;
  }
  Frame& current = *mCurrentFrame;
  current.reset();
  current.frameNumber = mFrameCounter++;
  if (mImageNumber >= mConfig.maxImageNum) {
    return onShootingFailure(EXCEED_MAX_IMAGES);
  }
  const int gate = mTracker->update(current);
  if (mConfig.debugMode) {
    return saveSample(buffer);
  }
  if (gate != OK) {
    return onTrackingFailure(gate);
  }
  extractORB(current, buffer);
  if (static_cast<int>(current.keypoints.size()) < mConfig.minKeyPoints) {
    return onTrackingFailure(FEW_KEYPOINTS);
  }
  if (const int code = locate(); code != OK) {
    return code;
  }

  double iou = 0;
  if (mLastFrame->tracked && mLastFrame->frameNumber + 1 == current.frameNumber) {
    iou = Utils::calcIoU(mLastFrame->polygon, current.polygon);
  }
  mPathPlanner->update(current);
  current.copyTo(*mLastFrame, true);
  {
    const std::lock_guard lock(mMutex);
    if (mManualShot) {
      mPathPlanner->customize();
    }
    mManualShot = false;
  }
  if (const int code = mConfig.useFreeMode ? checkFree() : checkGrid(); code != OK) {
    return onShootingFailure(code);
  }
  // The first shot is taken wherever the device is held still; later ones at their target.
  if (mImageNumber > 0 && !atTarget()) {
    return onShootingFailure(OK);
  }

  if (!mAntiShakeTimer->isRunning()) {
    mAntiShakeTimer->start(*mClock);
  } else if (iou < mConfig.holdStillMinIoU) {
    return onShootingFailure(MOVED);
  }
  current.holdProgress = mAntiShakeTimer->progress(*mClock);
  if (current.holdProgress >= 1) {
    holdShot(buffer);
  }
  return updateTrackingStatus();
}

int Stitcher::locate() {
  Frame& current = *mCurrentFrame;
  const Frame* reference = nullptr;
  if (mLastFrame->tracked) {
    reference = mLastFrame.get();
  } else if (mImageNumber > 0) {
    reference = mImages[mImageNumber - 1].get();
  } else {
    // Nothing to match yet: the frame starts from the sensor's pitch and roll.
    Pose pose = current.sensorPose;
    pose.r()[0] = 0;
    mPlanePose.r()[0] = 0;
    current.update(pose, *mCamera, mPlanePose, std::nullopt);
    current.tracked = true;
    return OK;
  }
  current.tracked = trackByORB(current, *reference);
  if (!current.tracked) {
    return onMatchFailure();
  }
  mLostMeter.clear();
  return OK;
}

int Stitcher::checkFree() const {
  if (mImageNumber == 0) {
    return OK;
  }
  const Frame& current = *mCurrentFrame;
  const Frame& last = *mImages[mImageNumber - 1];
  const cv::Matx33d pano_from_frame =
      *last.homographyOfPano * Utils::findRelativeHomography(current.pose, last.pose, *mCamera, mPlanePose);
  return Utils::isValidHomography(pano_from_frame, *mCamera) ? OK : LARGE_ANGLE;
}

bool Stitcher::atTarget() const {
  const Frame& current = *mCurrentFrame;
  if (current.direction == NONE) {
    return false;
  }
  const cv::Point target = mPathPlanner->targetCenter();
  cv::Point position = current.center;
  if (mConfig.useFreeMode) {
    // Only the distance along the direction of travel counts.
    position = horizontal(current.direction) ? cv::Point(current.center.x, target.y)
                                             : cv::Point(target.x, current.center.y);
  }
  return cv::norm(target - position) < mConfig.tolerance;
}

int Stitcher::checkGrid() {
  Frame& current = *mCurrentFrame;
  std::optional<double> referencePitch;
  for (const auto& shot : shots()) {
    if (shot->row == current.row) {
      referencePitch = shot->sensorPose.r()[1];
      break;
    }
  }
  const Pose pose = current.pose;
  current.update(pose, *mCamera, mPlanePose, referencePitch);
  if (!mPathPlanner->isInsideRoi()) {
    return OFF_PATH;
  }
  if (const int code = checkOrientation(current, referencePitch); code != OK) {
    return code;
  }
  return checkPosition(current);
}

void Stitcher::holdShot(const std::uint8_t* buffer) {
  Frame& current = *mCurrentFrame;
  current.isKeyFrame = true;
  mAntiShakeTimer->clear();
  Frame& slot = *mImages[mImageNumber];
  slot.reset();
  current.copyTo(slot, true);
  std::memcpy(mShotNv12.data, buffer, mShotNv12.total());
  mShotHeld = true;
}

void Stitcher::warpLuma(const std::uint8_t* buffer, cv::Mat& gray) const {
  const cv::Mat luma(mConfig.previewWidth, mConfig.previewHeight, CV_8UC1,
                     const_cast<std::uint8_t*>(buffer));
  const double s = static_cast<double>(mConfig.width) / mConfig.previewWidth;
  // A quarter turn clockwise with scaling: landscape (x, y) lands at (width - s y, s x).
  const cv::Matx23d upright_from_landscape(0, -s, mConfig.width, s, 0, 0);
  cv::warpAffine(luma, gray, upright_from_landscape, cv::Size(mConfig.width, mConfig.height),
                 cv::INTER_LINEAR, cv::BORDER_CONSTANT, cv::Scalar(0));
}

void Stitcher::extractORB(Frame& frame, const std::uint8_t* buffer) {
  if (buffer) {
    warpLuma(buffer, frame.grayImage);
  }
  mOrbExtractor->detect(frame.grayImage, frame.keypoints, frame.descriptors);
  mFeatureMatcher->updateIndsOnMap(frame.keypoints, frame.gridMap);
}

bool Stitcher::trackByORB(Frame& current, const Frame& reference) {
  const double radius = mConfig.useFreeMode ? mConfig.freeSearchRadius : mConfig.gridSearchRadius;
  const double minIoU = mConfig.useFreeMode ? mConfig.freeMinIoU : mConfig.gridMinIoU;
  PointPairs strict;
  PointPairs loose;
  mFeatureMatcher->matchByORB(reference, current, strict, loose, radius);
  const PointPairs& matches =
      static_cast<int>(strict.size()) > 2 * mConfig.minMatches ? strict : loose;
  // The filter needs more than four pairs to draw a model from.
  constexpr std::size_t kFilterMinimum = 5;
  if (static_cast<int>(matches.size()) < mConfig.minMatches || matches.size() < kFilterMinimum) {
    return false;
  }
  PointPairs inliers;
  cv::Matx33d reference_from_current;
  if (mFeatureMatcher->filterORB(matches, inliers, reference_from_current, mConfig.filterIterations,
                                 mConfig.ransacThreshold) < mConfig.minMatches ||
      inliers.empty()) {
    return false;
  }

  Pose initial = reference.pose;
  initial.r()[1] = current.sensorPose.r()[1];
  initial.r()[2] = current.sensorPose.r()[2];
  current.pose = initial;
  const std::vector<const cv::Matx33d*> homographies{&*reference.homography};
  const std::vector<const PointPairs*> pairs{&inliers};
  Pose P;
  PoseOptimizor::optimize(initial, P, homographies, pairs, *mCamera, mPlanePose, false, false);

  const double planeYaw = mPlanePose.r()[0];
  bool again = false;
  if (mConfig.withGyroscope) {
    // The gyroscope's turn since the reference bounds the yaw the images may claim.
    const double g = reference.pose.r()[0] +
                     wrap(current.sensorPose.r()[0] - reference.sensorPose.r()[0]);
    if (std::abs(wrap(P.r()[0] - planeYaw)) > std::abs(wrap(g - planeYaw))) {
      initial.r()[0] = g;
      again = true;
    }
  } else if (std::abs(initial.r()[0]) > kMaxYawWithoutGyroscope) {
    initial.r()[0] = std::copysign(kMaxYawWithoutGyroscope, initial.r()[0]);
    again = true;
  }
  if (again) {
    PoseOptimizor::optimize(initial, P, homographies, pairs, *mCamera, mPlanePose, true, false);
  }
  current.update(P, *mCamera, mPlanePose, std::nullopt);
  return Utils::calcIoU(current.polygon, reference.polygon) > minIoU;
}

int Stitcher::checkOrientation(const Frame& frame, std::optional<double> referencePitch) const {
  const double yaw = wrap(frame.pose.r()[0] - mPlanePose.r()[0]);
  if (yaw < -radians(mConfig.maxYawOffset)) {
    return TURN_RIGHT;
  }
  if (yaw > radians(mConfig.maxYawOffset)) {
    return TURN_LEFT;
  }
  if (referencePitch) {
    const double pitch = wrap(frame.pose.r()[1] - *referencePitch);
    if (pitch < -radians(mConfig.maxPitchOffset)) {
      return TURN_TOP;
    }
    if (pitch > radians(mConfig.maxPitchOffset)) {
      return TURN_BOTTOM;
    }
  }
  const double roll = wrap(frame.pose.r()[2]);
  if (roll < -radians(mConfig.maxRollOffset)) {
    return TURN_CLOCKWISE;
  }
  if (roll > radians(mConfig.maxRollOffset)) {
    return TURN_COUNTER_CLOCKWISE;
  }
  return OK;
}

int Stitcher::checkPosition(const Frame& frame) const {
  const double z = frame.pose.t()[2];
  if (z < -mConfig.maxDistanceOffset) {
    return TOO_FAR;
  }
  if (z > mConfig.maxDistanceOffset) {
    return TOO_CLOSE;
  }
  return OK;
}

int Stitcher::onMatchFailure() {
  if (mImageNumber >= 1 && mLastFrame->tracked) {
    mLostMeter.stop(*mClock);
    if (mLostMeter.milliseconds(*mClock) > mConfig.lostTimeoutMs) {
      // From now on the last shot is the reference.
      mLastFrame->reset();
      mLostMeter.clear();
      return onTrackingFailure(TRACKING_LOST);
    }
    mLostMeter.start(*mClock);
  }
  return onTrackingFailure(MATCH_FAILED);
}

int Stitcher::onTrackingFailure(int code) {
  if (mImageNumber == 0) {
    mLastFrame->reset();  // the next frame starts again from the sensor pose
  }
  mAntiShakeTimer->clear();
  mCurrentFrame->code = code;
  return updateTrackingStatus();
}

int Stitcher::onShootingFailure(int code) {
  mAntiShakeTimer->clear();
  mCurrentFrame->code = code;
  return updateTrackingStatus();
}

int Stitcher::saveSample(const std::uint8_t* buffer) {
  Frame& current = *mCurrentFrame;
  if (current.frameNumber >= kSampleFrames) {
    mLogger.flush();
    return onShootingFailure(EXCEED_MAX_IMAGES);
  }
  if (current.frameNumber % kSampleEvery == 0) {
    warpLuma(buffer, current.grayImage);
    try {
      cv::imwrite(mTaskDir + fmt::to_string(mClock->ticks()) + ".jpg", current.grayImage);
    } catch (const cv::Exception&) {
      // A sample that cannot be written is skipped; sampling goes on.
    }
  }
  return onTrackingFailure(FEW_KEYPOINTS);
}

int Stitcher::updateTrackingStatus() {
  const Frame& frame = *mCurrentFrame;
  TrackingStatus& status = mTrackingStatus;
  status.clear();
  status.push_back(frame.tracked ? 1.0f : 0.0f);
  if (!frame.tracked) {
    return frame.code;
  }
  const auto push = [&status](double v) { status.push_back(static_cast<float>(v)); };
  push(frame.code);
  push(frame.isKeyFrame ? 1 : 0);
  push(frame.holdProgress);
  push(mConfig.width);
  push(mConfig.height);
  push(mConfig.tolerance);

  cv::Point guide = frame.center;
  if (mConfig.useFreeMode) {
    const cv::Point target = mPathPlanner->targetCenter();
    guide = horizontal(frame.direction) ? cv::Point(frame.center.x, target.y)
                                        : cv::Point(target.x, frame.center.y);
  }
  push(guide.x);
  push(guide.y);
  if (mConfig.useFreeMode) {
    // Both outlines are a working-size rectangle centred on the guide point.
    const double left = guide.x - mConfig.width / 2.0;
    const double top = guide.y - mConfig.height / 2.0;
    const double right = left + mConfig.width;
    const double bottom = top + mConfig.height;
    for (int k = 0; k < 2; ++k) {
      for (const double v : {left, top, right, top, right, bottom, left, bottom}) {
        push(v);
      }
    }
  } else {
    for (const std::vector<cv::Point>* outline : {&frame.polygon, &frame.idealPolygon}) {
      for (const cv::Point& corner : *outline) {
        push(corner.x);
        push(corner.y);
      }
    }
  }
  const cv::Point cell = mPathPlanner->currentCenter();
  push(cell.x);
  push(cell.y);
  if (frame.direction != NONE) {
    const cv::Point target = mPathPlanner->targetCenter();
    push(target.x);
    push(target.y);
  }
  return frame.code;
}

}  // namespace Retail
