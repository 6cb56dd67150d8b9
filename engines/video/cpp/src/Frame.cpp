#include "Frame.h"

#include <algorithm>
#include <cstdint>

#include <fmt/format.h>

#include "Utils.h"

namespace Retail {
namespace {

// Moves p by offset without leaving the coordinate range of projected points.
cv::Point shifted(const cv::Point& p, const cv::Point& offset) {
  const auto clampSum = [](std::int64_t a, std::int64_t b) {
    return static_cast<int>(
        std::clamp<std::int64_t>(a + b, -Utils::kMaxCoordinate, Utils::kMaxCoordinate));
  };
  return {clampSum(p.x, offset.x), clampSum(p.y, offset.y)};
}

cv::Point toPoint(const cv::Point2d& p) { return {cvRound(p.x), cvRound(p.y)}; }

}  // namespace

Frame::Frame(const StitchConfig& config_, bool withImages) : config(config_) { reserve(withImages); }

void Frame::reserve(bool withImages) {
  if (withImages) {
    image.create(config.height, config.width, CV_8UC3);
    thumbnail.create(config.centerY, config.centerX, CV_8UC1);
  }
  descriptors.create(config.orbFeatures, 32, CV_8UC1);
  keypoints.reserve(config.orbFeatures);
  grayImage.create(config.height, config.width, CV_8UC1);
  reset();
}

void Frame::reset() {
  frameNumber = -1;
  index = -1;
  md5.clear();
  lastImageH.reset();
  lastRowH.reset();
  lastImage = nullptr;
  lastRow = nullptr;
  lastImageEcc = -1;
  lastRowEcc = -1;
  references.clear();
  code = 0;
  keypoints.clear();
  gridMap.clear();
  direction = 0;
  row = -1;
  col = -1;
  holdProgress = -1;
  isKeyFrame = false;
  tracked = false;
  polygon.clear();
  idealPolygon.clear();
  center = {-1, -1};
  pose = Pose{};
  sensorPose = Pose{};
  homography.reset();
  homographyOfPano.reset();
}

void Frame::copyTo(Frame& target, bool withFeatures) const {
  if (&target == this) {
    return;
  }
  target.frameNumber = frameNumber;
  target.code = code;
  if (withFeatures) {
    target.keypoints = keypoints;
    descriptors.copyTo(target.descriptors);
    target.gridMap = gridMap;
  }
  grayImage.copyTo(target.grayImage);
  target.direction = direction;
  target.row = row;
  target.col = col;
  target.holdProgress = holdProgress;
  target.isKeyFrame = isKeyFrame;
  target.tracked = tracked;
  target.polygon = polygon;
  target.idealPolygon = idealPolygon;
  target.center = center;
  target.pose = pose;
  target.sensorPose = sensorPose;
  target.lastImage = lastImage;
  target.lastRow = lastRow;
  target.homography = homography;
  target.lastImageH = lastImageH;
  target.lastRowH = lastRowH;
  target.homographyOfPano = homographyOfPano;
  target.references.clear();
}

void Frame::update(const Pose& pose_, const Camera& camera, const Pose& planePose,
                   std::optional<double> referencePitch) {
  pose = pose_;
  Pose upright = pose;
  upright.r()[0] = planePose.r()[0];
  upright.r()[1] = referencePitch.value_or(pose.r()[1]);
  upright.r()[2] = 0;
  upright.t()[2] = 0;

  const cv::Matx33d plane_from_image = Utils::findAbsoluteHomography(pose, camera, planePose);
  homography = plane_from_image;
  center = toPoint(camera.getCenter(plane_from_image));
  const auto corners = camera.getCorners(plane_from_image);
  polygon.assign(corners.begin(), corners.end());

  const cv::Matx33d plane_from_upright = Utils::findAbsoluteHomography(upright, camera, planePose);
  const cv::Point offset = shifted(center, -toPoint(camera.getCenter(plane_from_upright)));
  idealPolygon.clear();
  for (const cv::Point& corner : camera.getCorners(plane_from_upright)) {
    idealPolygon.push_back(shifted(corner, offset));
  }
}

nlohmann::json Frame::toJson() const {
  nlohmann::json refs = nlohmann::json::object();
  for (const auto& [reference, pairs] : references) {
    std::vector<double> flat;
    flat.reserve(4 * pairs.size());
    for (const PointPair& pair : pairs) {
      flat.insert(flat.end(), {pair.query.x, pair.query.y, pair.reference.x, pair.reference.y});
    }
    refs[fmt::to_string(reference->index)] = std::move(flat);
  }
  nlohmann::json record = {{"col", col},   {"index", index},      {"md5", md5},
                           {"pose", pose.toJson()}, {"references", std::move(refs)}, {"row", row}};
  if (config.useFreeMode && homographyOfPano) {
    record["homographyOfPano"] = std::vector<double>(homographyOfPano->val, homographyOfPano->val + 9);
  }
  return record;
}

}  // namespace Retail
