#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "BaseModel.h"

namespace Retail {

// A line model: one BGR image in ("images", (1, 3, H, W)), a line mask out ("features", (1, 1, H, W)).
class Unet : public BaseModel {
 public:
  // Segments of the mask found by a probabilistic Hough transform, as (x1, y1, x2, y2) fractions
  // of the input; replaces lines and returns their number.
  int getLines(std::vector<cv::Vec4d>& lines) const;

 protected:
  int loadModel(const std::string& path) override;
  void initPreprocessor() override;
  int preprocess(const unsigned char* image, int width, int height) override;
};

}  // namespace Retail
