#pragma once

#include <opencv2/features2d.hpp>

#include "flow/src/stitch/feature_extractor.h"

namespace lindqor {

// SIFT keypoints with 128-float descriptors.
class SIFTExtractor : public FeatureExtractor {
 public:
  SIFTExtractor();

  void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                        cv::Mat& descriptors) override;

 private:
  cv::Ptr<cv::SIFT> sift;  // no feature limit, 3 layers per octave
};

}  // namespace lindqor
