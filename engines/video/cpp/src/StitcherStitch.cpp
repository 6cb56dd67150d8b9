#include <cmath>
#include <numbers>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "CompactJson.h"
#include "ConvexPolygon.h"
#include "FreePlacement.h"
#include "PoseOptimizor.h"
#include "ShotState.h"
#include "StitchError.h"
#include "Stitcher.h"
#include "TaskFiles.h"
#include "Utils.h"

namespace Retail {
namespace {

// Least share of the working image two shots must have in common for their overlap to serve as
// correspondences; below it the four corners do.
constexpr double kMinSimulatedOverlap = 0.1;
// The pose with yaw and shift on the plane set to zero: the shot's levelled view.
Pose levelled(Pose pose) {
  pose.r()[0] = 0;
  pose.t()[0] = pose.t()[1] = pose.t()[2] = 0;
  return pose;
}

}  // namespace

int Stitcher::stitch(std::uint8_t* panoBuffer, std::uint8_t* roiBuffer) {
  if (const int state = taskState(); state != OK) {
    return state;
  }
  if (mImageNumber >= mConfig.maxImageNum) {
    return EXCEED_MAX_IMAGES;
  }
  if (!mShotHeld) {
    return INVALID_TASK;
  }
  mLogger.info("========== Add Image (index = {}) ==========", mImageNumber);
  Frame& shot = *mImages[mImageNumber];
  convertShot(shot);
  ShotStates before = saveStates(mImages, mImageNumber + 1);
  shot.index = mImageNumber;
  ++mImageNumber;
  if (!registerShot(shot)) {
    // Nothing the images show places the shot: it is dropped, and tracking starts again from the
    // last shot, where the user is asked to return.
    restoreStates(before, mImages);
    --mImageNumber;
    mShotHeld = false;
    mLastFrame->reset();
    mLogger.warn("==> Failed to register the image");
    return MATCH_FAILED;
  }
  std::optional<std::string> md5 = saveShot(mTaskDir, mShotBgr, mConfig.jpegQuality);
  if (!md5) {
    restoreStates(before, mImages);
    --mImageNumber;
    mLogger.warn("==> Failed to save the image");
    return SAVE_FAILED;
  }
  shot.md5 = std::move(*md5);

  mLogger.info("Updating result ...");
  renderViews();
  if (!saveTaskSummary(mTaskDir, infoJson(), mPano, mConfig.jpegQuality)) {
    restoreStates(before, mImages);
    --mImageNumber;
    renderViews();
    mLogger.warn("==> Failed to save \"info.json\" or \"preview.jpg\"");
    return SAVE_FAILED;
  }
  mUndo.push_back(std::move(before));
  mShotHeld = false;
  mPathPlanner->update(shot);
  mLastFrame->reset();  // the next frame is matched against this shot
  copyViews(panoBuffer, roiBuffer);
  mLogger.info("==> Done");
  return OK;
}

int Stitcher::deleteLastImage(std::uint8_t* panoBuffer, std::uint8_t* roiBuffer) {
  if (const int state = taskState(); state != OK) {
    return state;
  }
  if (mImageNumber < 2) {
    return CANNOT_DELETE_FIRST;
  }
  mLogger.info("========== Delete Image (index = {}) ==========", mImageNumber - 1);
  const ShotStates before = saveStates(mImages, mImageNumber);
  // Registering the last shot may have moved the shots before it (the first row's calibration,
  // the chain's adjustment): they return to where they were before it came.
  restoreStates(mUndo.back(), mImages);
  --mImageNumber;
  renderViews();
  mLogger.info("Updating result ...");
  if (!saveTaskSummary(mTaskDir, infoJson(), mPano, mConfig.jpegQuality)) {
    restoreStates(before, mImages);
    ++mImageNumber;
    renderViews();
    mLogger.warn("==> Failed to save \"info.json\" or \"preview.jpg\"");
    return SAVE_FAILED;
  }
  // The deleted shot's file stays; its slot takes the next shot.
  mUndo.pop_back();
  mShotHeld = false;
  mPathPlanner->update(*mImages[mImageNumber - 1]);
  mLastFrame->reset();
  copyViews(panoBuffer, roiBuffer);
  mLogger.info("==> Done");
  return TRACKING_LOST;
}

void Stitcher::convertShot(Frame& shot) {
  cv::cvtColor(mShotNv12, mPreviewBgr,
               mConfig.useNV12 ? cv::COLOR_YUV2BGR_NV12 : cv::COLOR_YUV2BGR_NV21);
  cv::rotate(mPreviewBgr, mShotBgr, cv::ROTATE_90_CLOCKWISE);
  // Averaged, not sampled: tracking's grey image takes every other preview pixel (or every fourth),
  // and the aliasing that leaves would show in the shot's registration as noise of a few tenths of
  // a pixel per shot. The shot's grey image is made again from its colour one.
  cv::resize(mShotBgr, shot.image, shot.image.size(), 0, 0, cv::INTER_AREA);
  cv::cvtColor(shot.image, shot.grayImage, cv::COLOR_BGR2GRAY);
  cv::resize(shot.grayImage, shot.thumbnail, shot.thumbnail.size(), 0, 0, cv::INTER_LINEAR);
}

bool Stitcher::registerShot(Frame& shot) {
  if (shot.index == 0) {
    shot.update(levelled(shot.pose), *mCamera, mPlanePose, std::nullopt);
  }
  if (mConfig.useFreeMode) {
    if (shot.index > 0) {
      if (!placeFreeShot(shot)) {
        return false;
      }
    } else {
      shot.lastImage = nullptr;
      shot.lastImageH = cv::Matx33d::eye();
      shot.lastImageEcc = 1.0;
      shot.homographyOfPano = cv::Matx33d::eye();
    }
    mLogger.info("==> ECC = {:.3f}", shot.lastImageEcc);
    // A free-mode shot's homography only levels it; its place is homographyOfPano.
    shot.update(levelled(shot.pose), *mCamera, mPlanePose, std::nullopt);
  } else if (shot.index > 0) {
    loopClosure();
    globalCalibration();
  }
  return true;
}

bool Stitcher::placeFreeShot(Frame& shot) {
  Frame& prev = *mImages[shot.index - 1];
  shot.lastImage = &prev;
  const cv::Matx33d pano_from_prev = *prev.homographyOfPano;
  const cv::Matx33d prev_from_shot_poses =
      Utils::findRelativeHomography(shot.pose, prev.pose, *mCamera, mPlanePose);
  // The two shots matched as wholes: independent of tracking, which a passer-by can lead astray,
  // and a start from which the alignment finds the shelf even with a passer-by in one of them.
  const std::optional<cv::Matx33d> prev_from_shot_features = mFeatureMatcher->matchShots(prev, shot);
  if (!prev_from_shot_features) {
    return false;
  }
  trackByECC(shot, prev, *prev_from_shot_features, shot.lastImageH, shot.lastImageEcc);
  if (!trustsAlignment({*shot.lastImageH, shot.lastImageEcc, *prev_from_shot_features, prev_from_shot_poses,
                        pano_from_prev},
                       mConfig.loopMinEcc, *mCamera)) {
    return false;
  }
  shot.homographyOfPano = pano_from_prev * *shot.lastImageH;
  return true;
}

void Stitcher::trackByECC(Frame& current, const Frame& reference, const cv::Matx33d& reference_from_current_initial,
                          std::optional<cv::Matx33d>& reference_from_current, double& ecc) {
  const cv::Matx33d half_from_full(static_cast<double>(mConfig.centerX) / mConfig.width, 0, 0, 0,
                                   static_cast<double>(mConfig.centerY) / mConfig.height, 0, 0, 0, 1);
  std::optional<cv::Matx33d> halfReference_from_halfCurrent =
      half_from_full * reference_from_current_initial * half_from_full.inv();
  ecc = mFeatureMatcher->matchByECC(reference, current, halfReference_from_halfCurrent);
  if (!halfReference_from_halfCurrent) {
    ecc = 0;
  }
  if (ecc < mConfig.loopMinEcc) {
    reference_from_current = reference_from_current_initial;
  } else {
    reference_from_current = half_from_full.inv() * *halfReference_from_halfCurrent * half_from_full;
    // The thumbnails' alignment is good to about a working pixel, and a chain of shots adds up
    // its errors: the working images take it the rest of the way.
    std::optional<cv::Matx33d> refined = reference_from_current;
    const double fine = mFeatureMatcher->refineByECC(reference, current, refined);
    if (refined && fine >= mConfig.loopMinEcc) {
      reference_from_current = refined;
      ecc = fine;
    }
  }
  simulateMatches(current.references[&reference], *reference_from_current);
}

void Stitcher::simulateMatches(PointPairs& pairs, const cv::Matx33d& reference_from_current) const {
  pairs.clear();
  const std::array<cv::Point, 4> corners = mCamera->getCorners();
  const std::array<cv::Point, 4> projected = mCamera->getCorners(reference_from_current);
  const std::vector<cv::Point2d> frame(corners.begin(), corners.end());
  const std::vector<cv::Point2d> reached(projected.begin(), projected.end());
  const std::optional<cv::Matx33d> current_from_reference = Utils::invert(reference_from_current);
  std::vector<cv::Point2d> overlap;
  if (isConvexPolygon(reached)) {
    overlap = intersectConvexPolygons(frame, reached);
  }
  const double share = polygonArea(overlap) / mConfig.width / mConfig.height;
  if (!current_from_reference || overlap.size() < 4 || !(share > kMinSimulatedOverlap)) {
    for (std::size_t k = 0; k < corners.size(); ++k) {
      pairs.push_back({cv::Point2d(corners[k]), cv::Point2d(projected[k])});
    }
    return;
  }
  for (const cv::Point2d& p : overlap) {
    pairs.push_back({cv::Point2d(Utils::projectPoint(p, *current_from_reference)), p});
  }
}

bool Stitcher::loopClosure() {
  mLogger.info("Closing loop ...");
  Frame& cur = *mImages[mImageNumber - 1];
  Frame& prev = *mImages[mImageNumber - 2];
  cur.lastImage = &prev;
  cur.lastRow = nullptr;
  for (const auto& shot : shots().first(mImageNumber - 1)) {
    if (shot->col == cur.col && shot->row == cur.row - 1) {
      cur.lastRow = shot.get();
      break;
    }
  }
  trackByECC(cur, prev, Utils::findRelativeHomography(cur.pose, prev.pose, *mCamera, mPlanePose), cur.lastImageH,
             cur.lastImageEcc);
  const bool prevMatched = cur.lastImageEcc >= mConfig.loopMinEcc;
  if (prevMatched) {
    mLogger.info("==> Match with last image (#{}), ECC = {:.3f}", prev.index, cur.lastImageEcc);
  } else {
    mLogger.warn("==> Failed to match with last image (#{}), ECC = {:.3f}", prev.index, cur.lastImageEcc);
  }
  Frame* lastRow = cur.lastRow;
  bool rowMatched = false;
  if (lastRow == &prev) {
    cur.lastRowEcc = cur.lastImageEcc;
    cur.lastRowH = cur.lastImageH;
    simulateMatches(cur.references[&prev], *cur.lastRowH);
  } else if (lastRow) {
    trackByECC(cur, *lastRow, Utils::findRelativeHomography(cur.pose, lastRow->pose, *mCamera, mPlanePose),
               cur.lastRowH, cur.lastRowEcc);
    rowMatched = cur.lastRowEcc >= mConfig.loopMinEcc;
    if (rowMatched) {
      mLogger.info("==> Match with last row image (#{}), ECC = {:.3f}", lastRow->index, cur.lastRowEcc);
    } else {
      mLogger.warn("==> Failed to match with last row image (#{}), ECC = {:.3f}", lastRow->index,
                   cur.lastRowEcc);
    }
  }

  std::vector<const cv::Matx33d*> homographies{&*prev.homography};
  std::vector<const PointPairs*> pairs{&cur.references[&prev]};
  if (lastRow && lastRow != &prev) {
    if (!prevMatched || !rowMatched) {
      mLogger.warn("==> Skip pose update due to invalid ECC");
      return false;
    }
    mLogger.info("==> Optimizing pose with both images ...");
    homographies.push_back(&*lastRow->homography);
    pairs.push_back(&cur.references[lastRow]);
  } else {
    if (!prevMatched) {
      mLogger.warn("==> Skip pose update due to invalid ECC");
      return false;
    }
    mLogger.info("==> Optimizing pose with last image ...");
  }
  Pose P;
  PoseOptimizor::optimize(cur.pose, P, homographies, pairs, *mCamera, mPlanePose, false, false);
  const auto corners = mCamera->getCorners(Utils::findAbsoluteHomography(P, *mCamera, mPlanePose));
  const double iou = Utils::calcIoU(cur.polygon, corners);
  if (iou < mConfig.loopMinIoU) {
    mLogger.warn("==> Invalid IoU ({:.3f})", iou);
    return false;
  }
  cur.update(P, *mCamera, mPlanePose, std::nullopt);
  mLogger.info("==> Updated pose with IoU = {:.3f}", iou);
  return true;
}

void Stitcher::globalCalibration() {
  const int n = mImageNumber;
  if (n < 2 || mImages[n - 1]->row != 0 || (!mConfig.calibrateDistance && !mConfig.calibrateYaw)) {
    return;
  }
  const Frame& first = *mImages[0];
  const Frame& newest = *mImages[n - 1];
  mLogger.info("Global calibration ...");
  bool distance = mConfig.calibrateDistance;
  double stepZ = 0;
  if (distance) {
    const double dz = first.pose.t()[2] - newest.pose.t()[2];
    stepZ = dz / (n - 1);
    mLogger.info("==> Delta z = {:.3f}, step z = {:.3f}", dz, stepZ);
    if (std::abs(stepZ) > mConfig.distanceStep) {
      mLogger.warn("==> Skip distance calibration");
      distance = false;
    }
  }
  bool yaw = mConfig.calibrateYaw;
  double stepYaw = 0;
  if (yaw) {
    const double dyaw = first.pose.r()[0] - newest.pose.r()[0];
    stepYaw = dyaw / (n - 1);
    mLogger.info("==> Delta yaw = {:.3f}, step yaw = {:.3f}", dyaw, stepYaw);
    if (std::abs(stepYaw) > mConfig.yawStep * std::numbers::pi / 180) {
      mLogger.warn("==> Skip yaw calibration");
      yaw = false;
    }
  }
  if (!distance && !yaw) {
    mLogger.warn("==> Skip all calibration");
    return;
  }
  for (int i = 1; i < n; ++i) {
    Frame& shot = *mImages[i];
    const Frame& prev = *mImages[i - 1];
    Pose initial = shot.pose;
    initial.t()[2] += distance ? stepZ * i : 0;
    initial.r()[0] += yaw ? stepYaw * i : 0;
    Pose P = initial;
    const auto found = shot.references.find(&prev);
    if (found != shot.references.end() && !found->second.empty() && prev.homography) {
      PoseOptimizor::optimize(initial, P, {&*prev.homography}, {&found->second}, *mCamera, mPlanePose,
                              true, true);
    }
    shot.update(P, *mCamera, mPlanePose, std::nullopt);
  }
}

void Stitcher::renderViews() {
  mRenderer->updatePano(shots(), mPano);
  mRenderer->updatePanoRoi(shots(), mPanoRoi);
}

void Stitcher::copyViews(std::uint8_t* panoBuffer, std::uint8_t* roiBuffer) const {
  const cv::Size size(mConfig.panoWidth, mConfig.panoHeight);
  cv::Mat pano(size, CV_8UC4, panoBuffer);
  cv::Mat roi(size, CV_8UC4, roiBuffer);
  cv::cvtColor(mPano, pano, cv::COLOR_BGR2RGBA);
  cv::cvtColor(mPanoRoi, roi, cv::COLOR_BGR2RGBA);
}

std::string Stitcher::infoJson() const {
  nlohmann::json images = nlohmann::json::array();
  for (const auto& shot : shots()) {
    images.push_back(shot->toJson());
  }
  return toCompactJson({{"camera", mCamera->toJson()}, {"images", std::move(images)},
                        {"plane", mPlanePose.toJson()}});
}

}  // namespace Retail
