#include "nn/tensor.h"

#include <algorithm>

namespace nn {

bool isStatic(const std::vector<std::int64_t>& shape) {
  return std::all_of(shape.begin(), shape.end(), [](std::int64_t d) { return d > 0; });
}

std::vector<std::int64_t> shapeOf(const cv::Mat& tensor, std::size_t rank) {
  // cv::Mat has at least two dimensions; OpenCV's dnn hands rank-1 tensors out as n x 1.
  if (rank == 1 && tensor.dims == 2 && tensor.cols == 1) return {tensor.rows};
  std::vector<std::int64_t> shape(static_cast<std::size_t>(tensor.dims));
  for (int i = 0; i < tensor.dims; ++i) shape[static_cast<std::size_t>(i)] = tensor.size[i];
  return shape;
}

bool fits(const cv::Mat& tensor, const std::vector<std::int64_t>& declared) {
  if (tensor.type() != CV_32F || tensor.empty()) return false;
  const std::vector<std::int64_t> actual = shapeOf(tensor, declared.size());
  if (actual.size() != declared.size()) return false;
  for (std::size_t i = 0; i < declared.size(); ++i) {
    if (declared[i] != kOpenDimension && declared[i] != actual[i]) return false;
  }
  return true;
}

cv::Mat makeTensor(const std::vector<std::int64_t>& shape) {
  std::vector<int> sizes(shape.begin(), shape.end());
  if (sizes.size() == 1) sizes.push_back(1);
  return cv::Mat(static_cast<int>(sizes.size()), sizes.data(), CV_32F, cv::Scalar(0));
}

std::string describe(const std::vector<std::int64_t>& shape) {
  std::string text = "[";
  for (std::size_t i = 0; i < shape.size(); ++i) {
    if (i > 0) text += ", ";
    text += shape[i] == kOpenDimension ? std::string("?") : std::to_string(shape[i]);
  }
  return text + "]";
}

}  // namespace nn
