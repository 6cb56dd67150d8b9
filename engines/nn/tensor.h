#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace nn {

// A dimension the model file leaves open (symbolic or missing).
inline constexpr std::int64_t kOpenDimension = -1;

// A model input or output as the model file declares it.
struct TensorInfo {
  std::string name;                // tensor name in the model graph
  std::vector<std::int64_t> shape;  // dimensions, outermost first; kOpenDimension where not fixed
};

// True when every dimension of `shape` is fixed and positive.
bool isStatic(const std::vector<std::int64_t>& shape);

// The dimensions of a tensor held in `tensor`; a rank-1 tensor is held as an n x 1 matrix.
std::vector<std::int64_t> shapeOf(const cv::Mat& tensor, std::size_t rank);

// True when `tensor` is float32 and has `declared`'s rank and every fixed dimension of it.
bool fits(const cv::Mat& tensor, const std::vector<std::int64_t>& declared);

// A zero-filled float32 tensor of a static `shape` (a rank-1 shape gives an n x 1 matrix).
cv::Mat makeTensor(const std::vector<std::int64_t>& shape);

// "[1, 3, 640, 640]" ("?" for open dimensions), for error texts.
std::string describe(const std::vector<std::int64_t>& shape);

}  // namespace nn
