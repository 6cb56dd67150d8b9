#include "quality/ImageQualityEvaluator/Evaluator.h"

#include <algorithm>
#include <cmath>

#include "quality/ImageQualityEvaluator/ResultsList.h"

namespace ImageQuality {
namespace {

// The area of the union box of all boxes; 0 without boxes.
float foregroundOf(std::span<const float> boxes) {
  float left = 1.0f, top = 1.0f, right = 0.0f, bottom = 0.0f;
  for (std::size_t i = 0; i < boxes.size(); i += kValuesPerEntry) {
    left = std::min(left, boxes[i + 1]);
    top = std::min(top, boxes[i + 2]);
    right = std::max(right, boxes[i + 3]);
    bottom = std::max(bottom, boxes[i + 4]);
  }
  const float width = right - left;
  const float height = bottom - top;
  return width > 0.0f && height > 0.0f ? width * height : 0.0f;
}

// How far the lines lean: the largest of the extreme angles' sizes and their spread; 0 without lines.
float leanOf(std::span<const float> segments) {
  if (segments.empty()) return 0.0f;
  float lowest = 180.0f, highest = -180.0f;
  for (std::size_t i = 0; i < segments.size(); i += kValuesPerEntry) {
    lowest = std::min(lowest, segments[i]);
    highest = std::max(highest, segments[i]);
  }
  return std::max({std::fabs(lowest), std::fabs(highest), highest - lowest});
}

}  // namespace

void Evaluator::evaluate(std::vector<float>& results, float angleThresh, float fgdRatioThresh) {
  if (results.empty()) results.push_back(0.0f);
  const ResultsBlocks blocks = readResults(results);
  const float lean = leanOf(blocks.segments);
  const float foreground = foregroundOf(blocks.boxes);
  results[0] = lean > angleThresh ? 2.0f : foreground < fgdRatioThresh ? 1.0f : 0.0f;
}

}  // namespace ImageQuality
