#pragma once

#include <vector>

#include <opencv2/core/mat.hpp>

namespace ImageQuality {

// Draws a results list onto an RGB(X) photo: each box as a green rectangle of thickness 3 and
// each segment as a red line of thickness 5, at the truncated pixel positions of its fractions.
void drawResults(cv::Mat& photo, const std::vector<float>& results);

}  // namespace ImageQuality
