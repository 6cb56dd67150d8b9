#pragma once

#include <memory>
#include <vector>

#include <opencv2/core.hpp>

namespace cvml {
class Lightglue;
}

namespace lindqor {

// Matches two sets of XFeature keypoints with the LightGlue network, run on a
// working copy of the published network that this process makes once.
class LightglueMatcher {
 public:
  float score_threshold = 0.6f;  // a match must score above this
  int descriptor_dim = 64;       // floats per descriptor the network takes

  // Replaces `matches` by the pairs scoring above the threshold: query index
  // into set 0, train index into set 1, distance = score (higher is better).
  // `kpts0`, `kpts1` are in pixels of an image of `size`. Descriptors that are
  // not descriptor_dim floats wide give no matches. Throws std::runtime_error
  // when no network is published.
  void match(const cv::Mat& desc0, const std::vector<cv::KeyPoint>& kpts0, const cv::Mat& desc1,
             const std::vector<cv::KeyPoint>& kpts1, const cv::Size& size, std::vector<cv::DMatch>& matches);

  // The published network, held while the pointer lives; throws std::runtime_error when there
  // is none.
  std::shared_ptr<cvml::Lightglue> getLightglue();
};

}  // namespace lindqor
