#include "Unet.h"

#include <algorithm>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "StitchError.h"

namespace Retail {

int Unet::loadModel(const std::string& path) {
  if (const int code = createSession(path); code != OK) {
    return code;
  }
  const auto input = inputShape("images");
  const auto output = outputShape("features");
  if (!input || input->size() != 4 || (*input)[0] != 1 || (*input)[1] != 3 || (*input)[2] <= 0 ||
      (*input)[3] <= 0 || !output ||
      *output != std::vector<std::int64_t>{1, 1, (*input)[2], (*input)[3]}) {
    return INVALID_MODEL;
  }
  mHeight = static_cast<int>((*input)[2]);
  mWidth = static_cast<int>((*input)[3]);
  return OK;
}

void Unet::initPreprocessor() {
  mPreprocessor.emplace(nn::PreprocessConfig{nn::PixelFormat::BGR, nn::PixelFormat::RGB, 0.0f, 1.0f / 255});
}

int Unet::preprocess(const unsigned char* image, int width, int height) {
  return convertImage(image, width, height, CV_8UC3, "images");
}

int Unet::getLines(std::vector<cv::Vec4d>& lines) const {
  const cv::Mat features(mHeight, mWidth, CV_32F, const_cast<float*>(mOutputs.at("features").ptr<float>()));
  cv::Mat mask;
  features.convertTo(mask, CV_8U);
  const int t = std::min(mHeight, mWidth) / 4;
  std::vector<cv::Vec4i> segments;
  cv::HoughLinesP(mask, segments, 1, std::numbers::pi / 180, t, t, t);
  lines.clear();
  for (const cv::Vec4i& s : segments) {
    lines.emplace_back(static_cast<double>(s[0]) / mWidth, static_cast<double>(s[1]) / mHeight,
                       static_cast<double>(s[2]) / mWidth, static_cast<double>(s[3]) / mHeight);
  }
  return static_cast<int>(lines.size());
}

}  // namespace Retail
