#include "quality/ImageQualityEvaluator/Unet.h"

#include <cmath>

#include <opencv2/imgproc.hpp>

namespace ImageQuality {

float segmentAngle(const cv::Vec4i& segment, int maskWidth, int maskHeight, int width, int height) {
  const auto f = [](int v) { return static_cast<float>(v); };
  const float dy = f(segment[1] - segment[3]) / f(maskHeight) * f(height);
  const float dx = f(segment[0] - segment[2]) / f(maskWidth) * f(width);
  float angle = std::atan2(dy, dx) * 180.0f / static_cast<float>(CV_PI);
  while (angle > 90.0f) angle -= 180.0f;
  while (angle < -90.0f) angle += 180.0f;
  return angle;
}

std::string Unet::loadModel(const std::string& path) {
  if (std::string error = loadNetwork(path, "Unet"); !error.empty()) return error;
  if (session->outputs().size() != 1) return "Unet::loadModel(): invalid output number";
  const std::vector<std::int64_t>& s = session->outputs().front().shape;
  if (s != std::vector<std::int64_t>{1, 1, inputHeight, inputWidth}) {
    return "Unet::loadModel(): invalid output dimension";
  }
  return {};
}

std::string Unet::loadConfig(const std::string& /*path*/) { return {}; }

std::string Unet::preprocess(const cv::Mat& rgbx) {
  if (rgbx.empty() || rgbx.type() != CV_8UC4) return "Unet::preprocess(): invalid input";
  // The photo is stretched to the network input; its aspect ratio is not kept.
  const cv::Matx33f photoToNetwork(static_cast<float>(inputWidth) / static_cast<float>(rgbx.cols), 0, 0,  //
                                   0, static_cast<float>(inputHeight) / static_cast<float>(rgbx.rows), 0,  //
                                   0, 0, 1);
  imageProcess->setMatrix(photoToNetwork.inv());
  if (!imageProcess->convert(rgbx, inputTensors.begin()->second).ok()) return "Unet::preprocess(): invalid input";
  return {};
}

std::string Unet::postprocess(int width, int height, std::vector<float>& results) {
  const cv::Mat output(inputHeight, inputWidth, CV_32F, outputTensors.begin()->second.ptr<float>());
  output.convertTo(mask, CV_8U);
  const int t = std::min(inputHeight, inputWidth) / 4;
  cv::HoughLinesP(mask, segments, 1, CV_PI / 180, t, t, t);

  results.push_back(static_cast<float>(segments.size()));
  const float w = static_cast<float>(inputWidth);
  const float h = static_cast<float>(inputHeight);
  for (const cv::Vec4i& s : segments) {
    const float angle = segmentAngle(s, inputWidth, inputHeight, width, height);
    results.insert(results.end(), {angle, static_cast<float>(s[0]) / w, static_cast<float>(s[1]) / h,
                                   static_cast<float>(s[2]) / w, static_cast<float>(s[3]) / h});
  }
  return {};
}

std::string Unet::simulate(std::vector<float>& results) {
  results.insert(results.end(), {1, 0, 0, 0.5f, 1, 0.5f});
  return {};
}

}  // namespace ImageQuality
