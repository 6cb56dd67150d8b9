#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace Retail {

// One correspondence between two frames' working images.
struct PointPair {
  cv::Point2d query;      // point in the frame being matched or posed
  cv::Point2d reference;  // the same scene point in the reference frame
};

using PointPairs = std::vector<PointPair>;

}  // namespace Retail
