#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "quality/ImageQualityEvaluator/BaseModel.h"

namespace ImageQuality {

// The angle in degrees, in [-90, 90], of the mask segment (x1, y1)-(x2, y2) measured in the
// photo's own proportions; 0 is horizontal, and -90 a vertical segment whose first end is the upper.
float segmentAngle(const cv::Vec4i& segment, int maskWidth, int maskHeight, int width, int height);

// A U-Net line model: a line mask turned into segments by a probabilistic Hough transform.
class Unet : public BaseModel {
 protected:
  std::string loadModel(const std::string& path) override;
  std::string loadConfig(const std::string& path) override;
  std::string preprocess(const cv::Mat& rgbx) override;
  std::string postprocess(int width, int height, std::vector<float>& results) override;
  std::string simulate(std::vector<float>& results) override;

 private:
  cv::Mat mask;                     // the network output as 8-bit, reused
  std::vector<cv::Vec4i> segments;  // Hough segments in mask pixels, reused
};

}  // namespace ImageQuality
