#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "BaseModel.h"

namespace Retail {

// A learned keypoint model: one grey image in, a score per input pixel ("keypoints", (1, H, W))
// and a 256-float descriptor per input pixel ("descriptors", (1, H, W, 256)) out.
class SuperPoint : public BaseModel {
 public:
  SuperPoint();

  // The strongest cells above scoreThreshold, at least `border` cells from the edge, each clearing
  // its (2 border + 1)^2 neighbourhood, as points of a width x height image; the descriptors go to
  // the rows of descriptors. points must have room for maxPoints and descriptors must be a
  // maxPoints x 256 float matrix already: neither is reallocated. Returns the number of points.
  int getPoints(std::vector<cv::Point2f>& points, cv::Mat& descriptors, int width, int height,
                int maxPoints, int border) const;

  float scoreThreshold = 0.015f;  // least score of a keypoint

 protected:
  int loadModel(const std::string& path) override;
  void initPreprocessor() override;
  int preprocess(const unsigned char* image, int width, int height) override;

 private:
  std::string mInputName;  // the model's one input
};

}  // namespace Retail
