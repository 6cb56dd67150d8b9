#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace Retail {

// A shelf row found by instance segmentation: the convex outline of its mask.
struct Polygon {
  std::vector<cv::Point> points;        // convex outline in mask pixels
  std::vector<cv::Point> scaledPoints;  // the outline in the caller's image pixels
  int index = -1;                       // grid cell of the instance
  float score = 0;                      // class score
  double area = 0;                      // area of the outline, mask pixels

  // Orders by score, highest first.
  static bool compare(const Polygon& a, const Polygon& b) { return a.score > b.score; }
  // The intersection's area over each outline's area, the larger of the two ratios; 0 when either
  // outline has no area.
  double calcIoF(const Polygon& other) const;
};

}  // namespace Retail
