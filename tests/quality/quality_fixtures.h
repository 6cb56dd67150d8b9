#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

namespace quality_test {

// A file in the test's temporary folder holding `text`; returns its path.
std::string writeFile(const std::string& name, const std::string& text);

// A valid detector configuration: thresholds IoU 0.45, IoF 0.8, conf 0.25; anchors 8 x 8 at
// stride 8, 16 x 16 at stride 16, 32 x 32 at stride 32.
std::string detectorConfig();

// The logits of one detector output (1, 3, rows, cols, 6): every cell holds no box until set.
struct DetectorOutput {
  int rows = 0;              // cells per column
  int cols = 0;              // cells per row
  std::vector<float> values;  // raw network values, cell by cell

  DetectorOutput(int rows, int cols);
  // Sets the six values of one anchor's cell.
  void set(int anchor, int row, int col, const std::vector<float>& logits);
};

// The value whose logistic is p.
float logit(float p);

// A detector model file with a `width` x `height` input and the given outputs at strides 8, 16, 32.
std::string detectorModel(const std::string& name, int width, int height, const std::vector<DetectorOutput>& outputs);

// A line-model file with a `size` x `size` input whose mask is the photo's red channel (0..255).
std::string lineModel(const std::string& name, int size);

// A model file with one input and outputs of the given declared shapes (each a copy of the input:
// only the load checks read them).
std::string declaredModel(const std::string& name, const std::vector<std::vector<std::int64_t>>& inputs,
                          const std::vector<std::vector<std::int64_t>>& outputs);

}  // namespace quality_test
