#include "flow/src/cvml/xfeature.h"

#include <algorithm>
#include <climits>
#include <cstdint>
#include <exception>

#include "flow/src/cvml/image_tensor.h"
#include "flow/src/cvml/network_loader.h"

namespace cvml {

Publication<XFeature> XFeature::xfeature_instance;
std::mutex XFeature::xfeature_mutex;

namespace {

const NetworkNames kNames = {
    {"images"}, {"keypoints", "descriptors", "scores"}, "XFeature failed to load model"};

// The phone camera's upright frame, for a network that takes any size.
const cv::Size kDefaultInputSize(720, 1280);

}  // namespace

XFeature::XFeature(const char* path)
    : module(loadNetwork(path, kNames)) {
  xfeature_instance.publish(this);
}

XFeature::XFeature(const unsigned char* data, size_t length)
    : module(loadNetwork(data, length, kNames)) {
  const cv::Size size = inputSize().value_or(kDefaultInputSize);
  const cv::Mat warm_up[] = {cv::Mat(std::vector<int>{1, 3, size.height, size.width}, CV_32F, cv::Scalar(0))};
  std::vector<cv::Mat> discarded;
  (void)module->run(warm_up, discarded);
  xfeature_instance.publish(this);
}

XFeature::~XFeature() {
  xfeature_instance.withdraw(this);
  std::lock_guard lock(xfeature_mutex);
  module.reset();
}

std::shared_ptr<XFeature> XFeature::getInstance() {
  return xfeature_instance.lease("XFeature instance is not initialized");
}

std::optional<cv::Size> XFeature::inputSize() const {
  const std::vector<int64_t>& shape = module->inputs().front().shape;  // [1, 3, H, W]
  const auto fixed = [](int64_t side) { return side >= 1 && side <= INT_MAX; };
  if (shape.size() != 4 || !fixed(shape[2]) || !fixed(shape[3])) return std::nullopt;
  return cv::Size(static_cast<int>(shape[3]), static_cast<int>(shape[2]));
}

std::unique_ptr<nn::Network> XFeature::cloneModule() const {
  std::lock_guard lock(xfeature_mutex);
  return cloneNetwork(module.get(), "XFeature");
}

int XFeature::infer(const cv::Mat& image, std::vector<int>& keypoints, std::vector<float>& scores,
                    std::vector<float>& descriptors, nn::Network* module) {
  std::lock_guard lock(xfeature_mutex);
  nn::Network* network = module != nullptr ? module : this->module.get();
  if (network == nullptr) return 1;
  try {
    const cv::Mat inputs[] = {rgbPlanes(image)};
    std::vector<cv::Mat> outputs;
    if (!network->run(inputs, outputs)) return 1;
    const cv::Mat& points = outputs.at(0);
    const cv::Mat& features = outputs.at(1);
    const cv::Mat& strengths = outputs.at(2);

    // Outputs that disagree on the keypoint count are read only as far as
    // all three go.
    const size_t dim = features.dims >= 2 ? static_cast<size_t>(features.size[features.dims - 1]) : 0;
    const size_t rows = dim > 0 ? features.total() / dim : 0;
    const size_t n = std::min({points.total() / 2, rows, strengths.total()});

    const auto* xy = points.ptr<float>();
    const auto* score = strengths.ptr<float>();
    const auto* descriptor = features.ptr<float>();
    keypoints.clear();
    scores.clear();
    descriptors.clear();
    keypoints.reserve(2 * n);
    scores.reserve(n);
    descriptors.reserve(n * dim);
    // A coordinate that is NaN or beyond int is malformed output whose cast would be undefined:
    // its keypoint is dropped with its score and descriptor.
    const auto integral = [](float v) { return v >= -2147483648.0f && v < 2147483648.0f; };
    for (size_t i = 0; i < n; ++i) {
      if (!integral(xy[2 * i]) || !integral(xy[2 * i + 1])) continue;
      keypoints.push_back(static_cast<int>(xy[2 * i]));
      keypoints.push_back(static_cast<int>(xy[2 * i + 1]));
      scores.push_back(score[i]);
      descriptors.insert(descriptors.end(), descriptor + i * dim, descriptor + (i + 1) * dim);
    }
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

}  // namespace cvml
