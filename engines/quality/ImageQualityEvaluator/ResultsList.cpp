#include "quality/ImageQualityEvaluator/ResultsList.h"

#include <cmath>
#include <cstddef>

namespace ImageQuality {
namespace {

// Reads the count at `at` and returns its block of entries, advancing `at` past it; an empty
// block when the count is missing, not a whole non-negative number, or longer than the list.
std::span<const float> readBlock(const std::vector<float>& results, std::size_t& at) {
  if (at >= results.size()) return {};
  const float count = results[at];
  const std::size_t first = at + 1;
  const std::size_t fitting = (results.size() - first) / kValuesPerEntry;  // entries the list can hold
  // Compared before the conversion, which is undefined for a count beyond size_t (1e30, infinity).
  if (!(count >= 0.0f) || count != std::floor(count) || count > static_cast<double>(fitting)) return {};
  const std::size_t size = static_cast<std::size_t>(count) * kValuesPerEntry;
  at = first + size;
  return std::span<const float>(results).subspan(first, size);
}

}  // namespace

ResultsBlocks readResults(const std::vector<float>& results) {
  std::size_t at = 1;  // after the verdict
  ResultsBlocks blocks;
  blocks.boxes = readBlock(results, at);
  blocks.segments = readBlock(results, at);
  return blocks;
}

}  // namespace ImageQuality
