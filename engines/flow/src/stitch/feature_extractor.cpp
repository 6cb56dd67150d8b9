#include "flow/src/stitch/feature_extractor.h"

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace lindqor {
namespace {

// A keyframe file that cannot be written is not an error of the run: the
// keyframe is still registered from memory.
void writeJpeg(const std::string& path, const cv::Mat& image, const std::vector<int>& params) {
  try {
    cv::imwrite(path, image, params);
  } catch (const cv::Exception&) {
  }
}

}  // namespace

cv::Mat FeatureExtractor::preProcessImage(cv::Mat& image, const std::string& path,
                                          const std::string& compressedPath, bool rotate90) const {
  if (image.empty()) return cv::Mat();
  if (rotate90) {
    cv::Mat upright;
    cv::rotate(image, upright, cv::ROTATE_90_CLOCKWISE);
    image = upright;
  }
  if (!path.empty()) writeJpeg(path, image, {});
  if (!compressedPath.empty()) {
    const cv::Size reduced(static_cast<int>(image.cols * 0.1), static_cast<int>(image.rows * 0.1));
    if (!reduced.empty()) {
      cv::Mat small;
      cv::resize(image, small, reduced, 0.0, 0.0, cv::INTER_LINEAR);
      writeJpeg(compressedPath, small, {cv::IMWRITE_JPEG_QUALITY, 50});
    }
  }
  cv::Mat prepared;
  cv::resize(image, prepared, cv::Size(img_width, img_height), 0.0, 0.0, cv::INTER_LINEAR);
  if (use_gray) cv::cvtColor(prepared, prepared, cv::COLOR_BGR2GRAY);
  image.release();
  return prepared;
}

void FeatureExtractor::detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                        cv::Mat& descriptors) {
  static const cv::Ptr<cv::ORB> detector =
      cv::ORB::create(500, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
  detector->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
}

void FeatureExtractor::drawKeypoints(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypoints,
                                     cv::Mat& out) {
  cv::drawKeypoints(image, keypoints, out, cv::Scalar::all(-1), cv::DrawMatchesFlags::DEFAULT);
}

void FeatureExtractor::setImgSize(int width, int height, bool gray) {
  img_width = width;
  img_height = height;
  use_gray = gray;
}

}  // namespace lindqor
