#include "flow/src/stitch/lightglue_matcher.h"

#include <memory>

#include "flow/src/cvml/lightglue.h"

namespace lindqor {
namespace {

// Rows of a float descriptor matrix, one after the other.
std::vector<float> flatten(const cv::Mat& descriptors) {
  std::vector<float> values;
  values.reserve(descriptors.total());
  for (int r = 0; r < descriptors.rows; ++r) {
    const auto* row = descriptors.ptr<float>(r);
    values.insert(values.end(), row, row + descriptors.cols);
  }
  return values;
}

std::vector<float> positions(const std::vector<cv::KeyPoint>& keypoints) {
  std::vector<float> xy;
  xy.reserve(2 * keypoints.size());
  for (const auto& k : keypoints) {
    xy.push_back(k.pt.x);
    xy.push_back(k.pt.y);
  }
  return xy;
}

bool readable(const cv::Mat& descriptors, int dim) {
  return descriptors.empty() || (descriptors.type() == CV_32FC1 && descriptors.cols == dim);
}

}  // namespace

void LightglueMatcher::match(const cv::Mat& desc0, const std::vector<cv::KeyPoint>& kpts0, const cv::Mat& desc1,
                             const std::vector<cv::KeyPoint>& kpts1, const cv::Size& size,
                             std::vector<cv::DMatch>& matches) {
  static const std::unique_ptr<nn::Network> lightglue_thread_module =
      cvml::Lightglue::getInstance()->cloneModule();
  // Held for the call: a release on another thread then waits for the inference to end.
  const std::shared_ptr<cvml::Lightglue> lightglue = cvml::Lightglue::getInstance();
  matches.clear();
  if (!readable(desc0, descriptor_dim) || !readable(desc1, descriptor_dim)) return;

  std::vector<float> points0 = positions(kpts0);
  std::vector<float> points1 = positions(kpts1);
  std::vector<int> pairs;
  std::vector<float> scores;
  (void)lightglue->infer(points0, points1, flatten(desc0), flatten(desc1), size, pairs, scores, descriptor_dim,
                         lightglue_thread_module.get());
  for (size_t i = 0; i < scores.size(); ++i) {
    if (scores[i] > score_threshold) matches.emplace_back(pairs[2 * i], pairs[2 * i + 1], -1, scores[i]);
  }
}

std::shared_ptr<cvml::Lightglue> LightglueMatcher::getLightglue() { return cvml::Lightglue::getInstance(); }

}  // namespace lindqor
