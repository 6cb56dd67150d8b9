#pragma once

#include <string>

#include <opencv2/core/mat.hpp>

// The image-quality check of a photo series: whether the detected goods fill too little of a
// photo or its lines lean too far. Class methods over two process-wide models; calls must not
// overlap. Photos are RGBA or RGBX bytes (CV_8UC4, the fourth byte ignored).
class ImageQualityEvaluatorApi {
 public:
  ImageQualityEvaluatorApi() = delete;

  // Loads the detector (model and configuration JSON), then the line model; an empty model path
  // runs that model in simulation mode. Returns "" when both are ready, else the first error text.
  static std::string initModel(const std::string& modelPath, const std::string& yoloConfigPath,
                               const std::string& unetModelPath);
  // 0 fine, 1 foreground smaller than `fgdRatioThresh`, 2 lines leaning more than `angleThresh`
  // degrees, -1 a model failed or was never loaded.
  static int evaluateToInt(const cv::Mat& photo, int angleThresh, float fgdRatioThresh);
  // A copy of `photo` with every box drawn in green and every segment in red (thresholds 20 and 0.3).
  static cv::Mat evaluate(const cv::Mat& photo);
};
