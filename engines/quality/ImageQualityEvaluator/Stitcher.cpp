#include "quality/ImageQualityEvaluator/Stitcher.h"

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>

namespace ImageQuality {
namespace {

constexpr float kRatio = 0.7f;     // a match must be clearly better than the second best
constexpr std::size_t kMinPairs = 10;  // fewer pairs or inliers give no estimate

bool isPhoto(const cv::Mat& rgba) {
  return rgba.type() == CV_8UC4 && rgba.cols == Stitcher::kPhotoWidth && rgba.rows == Stitcher::kPhotoHeight;
}

}  // namespace

Stitcher::Stitcher() : detector(cv::ORB::create(1000, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20)) {}

void Stitcher::preprocess(const cv::Mat& rgba) {
  cv::cvtColor(rgba, photoImage, cv::COLOR_RGBA2RGB);
  cv::resize(photoImage, workingImage, cv::Size(kWorkingWidth, kWorkingHeight), 0, 0, cv::INTER_LINEAR);
}

std::string Stitcher::start(const cv::Mat& rgba) {
  referenceImages.clear();
  referenceKeypoints.clear();
  referenceDescriptors.clear();
  if (!isPhoto(rgba)) return "Stitcher::start(): invalid image";
  preprocess(rgba);
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  detector->detectAndCompute(workingImage, cv::noArray(), keypoints, descriptors);
  referenceImages.push_back(workingImage.clone());
  referenceKeypoints.push_back(std::move(keypoints));
  referenceDescriptors.push_back(std::move(descriptors));
  return {};
}

std::string Stitcher::stitch(const cv::Mat& rgba, std::vector<float>& out) {
  out.clear();
  if (!isPhoto(rgba)) return "Stitcher::stitch(): invalid input";
  if (referenceDescriptors.empty()) return {};

  preprocess(rgba);
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  detector->detectAndCompute(workingImage, cv::noArray(), keypoints, descriptors);
  const cv::Mat& reference = referenceDescriptors.front();
  if (descriptors.empty() || reference.empty()) return {};

  std::vector<std::vector<cv::DMatch>> nearest;
  matcher.knnMatch(descriptors, reference, nearest, 2);
  std::vector<cv::Point2f> newPoints, referencePoints;
  for (const std::vector<cv::DMatch>& pair : nearest) {
    if (pair.size() < 2 || !(pair[0].distance < kRatio * pair[1].distance)) continue;
    newPoints.push_back(keypoints[static_cast<std::size_t>(pair[0].queryIdx)].pt);
    referencePoints.push_back(referenceKeypoints.front()[static_cast<std::size_t>(pair[0].trainIdx)].pt);
  }
  if (newPoints.size() <= kMinPairs) return {};

  std::vector<uchar> inliers;
  const cv::Mat m = cv::estimateAffinePartial2D(newPoints, referencePoints, inliers, cv::RANSAC, 3.0, 2000, 0.99, 10);
  if (m.empty() || static_cast<std::size_t>(cv::countNonZero(inliers)) <= kMinPairs) return {};

  const double a = m.at<double>(0, 0);
  const double b = m.at<double>(1, 0);
  out.push_back(static_cast<float>(std::sqrt(a * a + b * b)));
  out.push_back(static_cast<float>(std::atan2(b, a) * 180.0 / CV_PI));
  out.push_back(static_cast<float>(m.at<double>(0, 2) / kWorkingWidth));
  out.push_back(static_cast<float>(m.at<double>(1, 2) / kWorkingHeight));
  for (std::size_t i = 0; i < inliers.size(); ++i) {
    if (!inliers[i]) continue;
    out.insert(out.end(), {newPoints[i].x / kWorkingWidth, newPoints[i].y / kWorkingHeight,
                           referencePoints[i].x / kWorkingWidth, referencePoints[i].y / kWorkingHeight});
  }
  return {};
}

}  // namespace ImageQuality
