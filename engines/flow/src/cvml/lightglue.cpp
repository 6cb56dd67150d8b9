#include "flow/src/cvml/lightglue.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <exception>

#include "flow/src/cvml/network_loader.h"

namespace cvml {

Publication<Lightglue> Lightglue::lightglue_instance;
std::mutex Lightglue::lightglue_mutex;

namespace {

const NetworkNames kNames = {
    {"kpts0", "kpts1", "desc0", "desc1"}, {"matches", "scores"}, "Lightglue failed to load model"};

// The declared size of dimension `axis` of `input`, or `actual` when the
// model leaves it open.
int64_t declaredOr(const nn::TensorInfo& input, size_t axis, int64_t actual) {
  if (axis >= input.shape.size() || input.shape[axis] == nn::kOpenDimension) return actual;
  return input.shape[axis];
}

// Whether `network` takes `a` and `b` keypoints with `dim` floats per
// descriptor; a network of fixed size takes up to that many keypoints.
bool takes(const nn::Network& network, int64_t a, int64_t b, int64_t dim) {
  const auto& declared = network.inputs();
  return declared.size() == 4 && a <= declaredOr(declared[0], 1, a) && b <= declaredOr(declared[1], 1, b) &&
         declaredOr(declared[2], 2, dim) == dim && declaredOr(declared[3], 2, dim) == dim;
}

// A [1, rows, cols] tensor holding `values` (rows x cols floats at most)
// followed by zeros.
cv::Mat paddedTensor(const std::vector<float>& values, int64_t rows, int64_t cols) {
  const int shape[] = {1, static_cast<int>(rows), static_cast<int>(cols)};
  cv::Mat tensor(3, shape, CV_32F, cv::Scalar(0));
  // An empty list's data() may be null, which memcpy must not be given even for zero bytes.
  if (!values.empty()) std::memcpy(tensor.ptr<float>(), values.data(), values.size() * sizeof(float));
  return tensor;
}

// The index a network wrote as a float, when it names one of `count` entries.
bool indexInRange(float value, int64_t count, int& index) {
  if (!(value >= -0.5f && value < static_cast<float>(count))) return false;  // NaN fails too
  const long rounded = std::lround(value);
  if (rounded < 0 || rounded >= count) return false;
  index = static_cast<int>(rounded);
  return true;
}

}  // namespace

Lightglue::Lightglue(const char* path)
    : module(loadNetwork(path, kNames)) {
  lightglue_instance.publish(this);
}

Lightglue::Lightglue(const unsigned char* data, size_t length)
    : module(loadNetwork(data, length, kNames)) {
  const std::vector<float> point(2, 0.0f);
  const std::vector<float> descriptor(64, 0.0f);
  std::vector<int> matches;
  std::vector<float> scores;
  try {
    (void)run(*module, point, point, descriptor, descriptor, 64, matches, scores);
  } catch (const std::exception&) {
    // The warm-up only primes the network; a model that cannot run fails every inference.
  }
  lightglue_instance.publish(this);
}

Lightglue::~Lightglue() {
  lightglue_instance.withdraw(this);
  std::lock_guard lock(lightglue_mutex);
  module.reset();
}

std::shared_ptr<Lightglue> Lightglue::getInstance() {
  return lightglue_instance.lease("Lightglue instance is not initialized");
}

std::unique_ptr<nn::Network> Lightglue::cloneModule() const {
  std::lock_guard lock(lightglue_mutex);
  return cloneNetwork(module.get(), "Lightglue");
}

int Lightglue::infer(std::vector<float>& kpts0, std::vector<float>& kpts1, const std::vector<float>& desc0,
                     const std::vector<float>& desc1, const cv::Size& size, std::vector<int>& matches,
                     std::vector<float>& scores, int descriptorDim, nn::Network* module) {
  std::lock_guard lock(lightglue_mutex);
  matches.clear();
  scores.clear();
  nn::Network* network = module != nullptr ? module : this->module.get();
  if (network == nullptr || descriptorDim < 1) return 1;
  const size_t dim = static_cast<size_t>(descriptorDim);
  if (kpts0.size() % 2 != 0 || kpts1.size() % 2 != 0 || desc0.size() != kpts0.size() / 2 * dim ||
      desc1.size() != kpts1.size() / 2 * dim ||
      !takes(*network, static_cast<int64_t>(kpts0.size() / 2), static_cast<int64_t>(kpts1.size() / 2),
             descriptorDim)) {
    return 1;
  }
  // Normalising by half a side of 0 would divide by zero.
  const int half_width = size.width / 2;
  const int half_height = size.height / 2;
  if (half_width < 1 || half_height < 1) return 1;

  const float hw = static_cast<float>(half_width);
  const float hh = static_cast<float>(half_height);
  const float inverse_hw = 1.0f / hw;
  const float inverse_hh = 1.0f / hh;
  for (auto* points : {&kpts0, &kpts1}) {
    for (size_t i = 0; i < points->size(); i += 2) {
      (*points)[i] = ((*points)[i] - hw) * inverse_hw;
      (*points)[i + 1] = ((*points)[i + 1] - hh) * inverse_hh;
    }
  }
  try {
    return run(*network, kpts0, kpts1, desc0, desc1, descriptorDim, matches, scores);
  } catch (const std::exception&) {
    matches.clear();
    scores.clear();
    return 1;
  }
}

int Lightglue::run(nn::Network& network, const std::vector<float>& kpts0, const std::vector<float>& kpts1,
                   const std::vector<float>& desc0, const std::vector<float>& desc1, int descriptorDim,
                   std::vector<int>& matches, std::vector<float>& scores) {
  const int64_t a = static_cast<int64_t>(kpts0.size() / 2);
  const int64_t b = static_cast<int64_t>(kpts1.size() / 2);
  if (!takes(network, a, b, descriptorDim)) return 1;
  const int64_t rows0 = declaredOr(network.inputs()[0], 1, a);
  const int64_t rows1 = declaredOr(network.inputs()[1], 1, b);

  const cv::Mat inputs[] = {paddedTensor(kpts0, rows0, 2), paddedTensor(kpts1, rows1, 2),
                            paddedTensor(desc0, rows0, descriptorDim), paddedTensor(desc1, rows1, descriptorDim)};
  std::vector<cv::Mat> outputs;
  if (!network.run(inputs, outputs)) return 1;
  const cv::Mat& pairs = outputs.at(0);
  const cv::Mat& strengths = outputs.at(1);
  const size_t m = std::min({static_cast<size_t>(pairs.dims > 0 ? pairs.size[0] : 0), pairs.total() / 2,
                             strengths.total()});
  const auto* index = pairs.ptr<float>();
  const auto* score = strengths.ptr<float>();
  for (size_t i = 0; i < m; ++i) {
    int i0 = 0;
    int i1 = 0;
    if (!indexInRange(index[2 * i], a, i0) || !indexInRange(index[2 * i + 1], b, i1)) continue;
    matches.push_back(i0);
    matches.push_back(i1);
    scores.push_back(score[i]);
  }
  return 0;
}

}  // namespace cvml
