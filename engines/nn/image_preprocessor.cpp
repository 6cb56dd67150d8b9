#include "nn/image_preprocessor.h"

#include <string>
#include <vector>

#include <opencv2/imgproc.hpp>

namespace nn {
namespace {

int channelsOf(PixelFormat format) {
  switch (format) {
    case PixelFormat::RGBA: return 4;
    case PixelFormat::RGB:
    case PixelFormat::BGR: return 3;
    case PixelFormat::GRAY: return 1;
  }
  return 0;
}

// The cvtColor code from `from` to `to`; -1 when the layouts already agree.
int conversionCode(PixelFormat from, PixelFormat to) {
  using F = PixelFormat;
  if (from == to) return -1;
  switch (from) {
    case F::RGBA: return to == F::RGB ? cv::COLOR_RGBA2RGB : to == F::BGR ? cv::COLOR_RGBA2BGR : cv::COLOR_RGBA2GRAY;
    case F::RGB: return to == F::BGR ? cv::COLOR_RGB2BGR : cv::COLOR_RGB2GRAY;
    case F::BGR: return to == F::RGB ? cv::COLOR_BGR2RGB : cv::COLOR_BGR2GRAY;
    case F::GRAY: return cv::COLOR_GRAY2RGB;  // the same bytes serve BGR
  }
  return -1;
}

bool isAffine(const cv::Matx33f& m) { return m(2, 0) == 0.0f && m(2, 1) == 0.0f && m(2, 2) == 1.0f; }

}  // namespace

ImagePreprocessor::ImagePreprocessor(const PreprocessConfig& config) : config_(config) {}

void ImagePreprocessor::setMatrix(const cv::Matx33f& tensorToImage) { tensorToImage_ = tensorToImage; }

Status ImagePreprocessor::convert(const cv::Mat& image, cv::Mat& tensor) const {
  const int sourceChannels = channelsOf(config_.source);
  const int channels = channelsOf(config_.destination);
  if (image.empty() || image.type() != CV_MAKETYPE(CV_8U, sourceChannels)) {
    return Error{"image must be 8-bit with " + std::to_string(sourceChannels) + " channels"};
  }
  if (channels == 4) return Error{"the destination cannot hold four channels"};
  if (tensor.type() != CV_32F || tensor.dims != 4 || tensor.size[0] != 1 || tensor.size[1] != channels ||
      !tensor.isContinuous()) {
    return Error{"tensor must be float32 1 x " + std::to_string(channels) + " x H x W"};
  }
  const cv::Size size(tensor.size[3], tensor.size[2]);

  // Sample first: the tensor is usually far smaller than the image.
  cv::Mat sampled;
  const int flags = cv::INTER_LINEAR | cv::WARP_INVERSE_MAP;
  if (isAffine(tensorToImage_)) {
    const cv::Matx23f affine(tensorToImage_.val);
    cv::warpAffine(image, sampled, affine, size, flags, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  } else {
    cv::warpPerspective(image, sampled, tensorToImage_, size, flags, cv::BORDER_CONSTANT, cv::Scalar::all(0));
  }
  const int code = conversionCode(config_.source, config_.destination);
  if (code >= 0) cv::cvtColor(sampled, sampled, code);

  std::vector<cv::Mat> planes;
  const std::size_t planeSize = static_cast<std::size_t>(size.area());
  for (int c = 0; c < channels; ++c) {
    planes.emplace_back(size, CV_32F, tensor.ptr<float>() + static_cast<std::size_t>(c) * planeSize);
  }
  cv::Mat values;
  sampled.convertTo(values, CV_32F, config_.normal, -config_.mean * config_.normal);
  cv::split(values, planes);
  return {};
}

}  // namespace nn
