#pragma once

#include <memory>

#include "flow/src/stitch/feature_extractor.h"
#include "nn/network.h"

namespace lindqor {

// Keypoints with 64-float descriptors from the XFeature network, run on a
// working copy of the published network that this process makes once.
class XFeatureExtractor : public FeatureExtractor {
 public:
  void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                        cv::Mat& descriptors) override;
  // The published network; throws std::runtime_error when there is none.
  cvml::XFeature* getXFeature() override;

 private:
  int descriptor_dim = 64;  // floats per descriptor
};

// The process's working copy of the XFeature network, cloned from the
// published instance on the first call; a failed clone is retried next call.
std::shared_ptr<nn::Network> getXFeatureModule();

}  // namespace lindqor
