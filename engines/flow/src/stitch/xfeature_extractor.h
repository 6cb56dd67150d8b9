#pragma once

#include "flow/src/stitch/feature_extractor.h"

namespace lindqor {

// Keypoints with 64-float descriptors from the XFeature network, run on a
// working copy of the published network that this process makes once.
class XFeatureExtractor : public FeatureExtractor {
 public:
  void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                        cv::Mat& descriptors) override;
  // The published network, held while the pointer lives; throws std::runtime_error when
  // there is none.
  std::shared_ptr<cvml::XFeature> getXFeature() override;

 private:
  int descriptor_dim = 64;  // floats per descriptor
};

}  // namespace lindqor
