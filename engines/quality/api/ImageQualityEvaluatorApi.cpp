#include "quality/api/ImageQualityEvaluatorApi.h"

#include <cstdio>
#include <vector>

#include "quality/ImageQualityEvaluator/Drawing.h"
#include "quality/ImageQualityEvaluator/Evaluator.h"
#include "quality/ImageQualityEvaluator/Unet.h"
#include "quality/ImageQualityEvaluator/YOLOv5.h"

namespace {

using ImageQuality::Evaluator;

// The process-wide detector, enabled and not loaded until initModel.
ImageQuality::YOLOv5& yolo() {
  static ImageQuality::YOLOv5 model;
  return model;
}

// The process-wide line model, enabled and not loaded until initModel.
ImageQuality::Unet& unet() {
  static ImageQuality::Unet model;
  return model;
}

void print(const std::string& text) {
  std::fputs(text.c_str(), stdout);
  std::fflush(stdout);
}

// Runs both models on `photo` into `results` and writes the verdict; -1 in results[0] on failure.
void judge(const cv::Mat& photo, float angleThresh, float fgdRatioThresh, std::vector<float>& results) {
  results.assign(1, 0.0f);
  if (std::string error = yolo().infer(photo, results); !error.empty()) {
    print("ImageQuality: Failed to run YOLO: " + error);
    results.assign(1, -1.0f);
    return;
  }
  if (std::string error = unet().infer(photo, results); !error.empty()) {
    print("ImageQuality: Failed to run U-Net: " + error);
    results.assign(1, -1.0f);
    return;
  }
  Evaluator::evaluate(results, angleThresh, fgdRatioThresh);
}

}  // namespace

std::string ImageQualityEvaluatorApi::initModel(const std::string& modelPath, const std::string& yoloConfigPath,
                                                const std::string& unetModelPath) {
  if (std::string error = yolo().init(modelPath, yoloConfigPath); !error.empty()) return error;
  return unet().init(unetModelPath, "");
}

int ImageQualityEvaluatorApi::evaluateToInt(const cv::Mat& photo, int angleThresh, float fgdRatioThresh) {
  std::vector<float> results;
  judge(photo, static_cast<float>(angleThresh), fgdRatioThresh, results);
  return static_cast<int>(results[0]);
}

cv::Mat ImageQualityEvaluatorApi::evaluate(const cv::Mat& photo) {
  std::vector<float> results;
  judge(photo, 20.0f, 0.3f, results);
  cv::Mat drawn = photo.clone();
  ImageQuality::drawResults(drawn, results);
  return drawn;
}
