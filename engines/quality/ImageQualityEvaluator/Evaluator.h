#pragma once

#include <vector>

namespace ImageQuality {

// The verdict rule of the image-quality check.
class Evaluator {
 public:
  // Writes the verdict into results[0]: 2 when the lines lean more than `angleThresh` degrees,
  // else 1 when the boxes' union covers less than `fgdRatioThresh` of the photo, else 0.
  static void evaluate(std::vector<float>& results, float angleThresh, float fgdRatioThresh);
};

}  // namespace ImageQuality
