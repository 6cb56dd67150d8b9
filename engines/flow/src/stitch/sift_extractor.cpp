#include "flow/src/stitch/sift_extractor.h"

namespace lindqor {

SIFTExtractor::SIFTExtractor() : sift(cv::SIFT::create(0, 3, 0.04, 10, 1.6)) {}

void SIFTExtractor::detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                     cv::Mat& descriptors) {
  sift->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
}

}  // namespace lindqor
