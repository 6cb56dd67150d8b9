#include "flow/src/stitch/xfeature_extractor.h"

#include <algorithm>
#include <memory>
#include <mutex>

#include "flow/src/cvml/xfeature.h"

namespace lindqor {
namespace {

// The process's working copy of the XFeature network, cloned from the
// published instance on the first call; a failed clone is retried next call.
std::shared_ptr<nn::Network> getXFeatureModule() {
  static std::once_flag flag;
  static std::shared_ptr<nn::Network> module;
  std::call_once(flag, [] { module = cvml::XFeature::getInstance()->cloneModule(); });
  return module;
}

}  // namespace

void XFeatureExtractor::detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                         cv::Mat& descriptors) {
  const std::shared_ptr<nn::Network> module = getXFeatureModule();
  std::vector<int> points;
  std::vector<float> scores;
  std::vector<float> features;
  // Held for the call: a release on another thread then waits for the inference to end.
  const std::shared_ptr<cvml::XFeature> network = cvml::XFeature::getInstance();
  (void)network->infer(image, points, scores, features, module.get());

  keypoints.clear();
  const size_t n = scores.size();
  // Descriptors of another width cannot be matched: no features at all.
  if (points.size() != 2 * n || features.size() != n * static_cast<size_t>(descriptor_dim)) {
    descriptors = cv::Mat(0, descriptor_dim, CV_32F);
    return;
  }
  keypoints.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    keypoints.emplace_back(static_cast<float>(points[2 * i]), static_cast<float>(points[2 * i + 1]), 2.0f,
                           0.0f, scores[i], 0, -1);
  }
  cv::Mat rows(static_cast<int>(n), descriptor_dim, CV_32F);  // never a buffer the caller shares
  std::copy(features.begin(), features.end(), rows.ptr<float>());
  descriptors = rows;
}

std::shared_ptr<cvml::XFeature> XFeatureExtractor::getXFeature() { return cvml::XFeature::getInstance(); }

}  // namespace lindqor
