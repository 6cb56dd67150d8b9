#pragma once

#include <span>
#include <vector>

namespace ImageQuality {

// The evaluator's results list: the verdict, the detector's block (N, then score, x1, y1, x2, y2
// per box) and the line model's block (M, then angle, x1, y1, x2, y2 per segment); coordinates
// are fractions of the photo, angles degrees in [-90, 90].
inline constexpr int kValuesPerEntry = 5;

// The two blocks of a results list, five values per entry.
struct ResultsBlocks {
  std::span<const float> boxes;     // score, x1, y1, x2, y2 per box
  std::span<const float> segments;  // angle, x1, y1, x2, y2 per segment
};

// Finds the two blocks; a list cut short (a model failed) gives empty blocks for what is missing.
ResultsBlocks readResults(const std::vector<float>& results);

}  // namespace ImageQuality
