#pragma once

#include <opencv2/core/mat.hpp>
#include <opencv2/core/matx.hpp>

#include "nn/result.h"

namespace nn {

// Pixel layouts of 8-bit images; RGBA's fourth byte is never read, so RGBX fits too.
enum class PixelFormat { RGBA, RGB, BGR, GRAY };

// How an image becomes a network input.
struct PreprocessConfig {
  PixelFormat source = PixelFormat::RGBA;       // layout of the caller's pixels
  PixelFormat destination = PixelFormat::RGB;   // channel planes written into the tensor (RGB, BGR or GRAY)
  float mean = 0.0f;                            // subtracted from every channel value
  float normal = 1.0f;                          // multiplies every value after the mean is removed
};

// Turns an 8-bit image into a 1 x C x H x W float32 tensor: samples it bilinearly through a
// matrix, reads zeros outside the image, reorders the channels and normalises the values.
class ImagePreprocessor {
 public:
  explicit ImagePreprocessor(const PreprocessConfig& config);

  // Sets the transform taking tensor pixel positions to image pixel positions (identity at first).
  void setMatrix(const cv::Matx33f& tensorToImage);

  // Fills `tensor`, which must be float32 1 x C x H x W with C the destination's channel count;
  // `image` must hold the source layout (CV_8UC4, CV_8UC3 or CV_8UC1).
  Status convert(const cv::Mat& image, cv::Mat& tensor) const;

 private:
  PreprocessConfig config_;                      // formats and normalisation
  cv::Matx33f tensorToImage_ = cv::Matx33f::eye();  // sampling transform
};

}  // namespace nn
