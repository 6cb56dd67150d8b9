#include "quality_fixtures.h"

#include <cmath>
#include <fstream>
#include <stdexcept>

#include <gtest/gtest.h>

#include "nn/testing/model_builder.h"

namespace quality_test {

using nn::testing::ModelBuilder;

std::string writeFile(const std::string& name, const std::string& text) {
  const std::string path = ::testing::TempDir() + "quality_" + name;
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << text;
  if (!out.flush()) throw std::runtime_error("cannot write " + path);
  return path;
}

std::string detectorConfig() {
  return R"({"iou_thresh": 0.45, "iof_thresh": 0.8, "conf_thresh": 0.25,
             "anchors": [[[8, 8], [8, 8], [8, 8]], [[16, 16], [16, 16], [16, 16]], [[32, 32], [32, 32], [32, 32]]]})";
}

DetectorOutput::DetectorOutput(int rows, int cols) : rows(rows), cols(cols) {
  values.assign(static_cast<std::size_t>(3 * rows * cols * 6), -20.0f);
}

void DetectorOutput::set(int anchor, int row, int col, const std::vector<float>& logits) {
  const std::size_t cell = static_cast<std::size_t>(((anchor * rows + row) * cols + col) * 6);
  std::copy(logits.begin(), logits.end(), values.begin() + static_cast<std::ptrdiff_t>(cell));
}

float logit(float p) { return std::log(p / (1.0f - p)); }

std::string detectorModel(const std::string& name, int width, int height, const std::vector<DetectorOutput>& outputs) {
  ModelBuilder builder;
  builder.input("images", {1, 3, height, width});
  const char* names[] = {"p3", "p4", "p5"};
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::vector<std::int64_t> shape = {1, 3, outputs[i].rows, outputs[i].cols, 6};
    builder.constantOutput("images", names[i], shape, outputs[i].values).output(names[i], shape);
  }
  const std::string path = ::testing::TempDir() + "quality_" + name;
  builder.save(path);
  return path;
}

std::string lineModel(const std::string& name, int size) {
  ModelBuilder builder;
  builder.input("images", {1, 3, size, size})
      .weights("red", {1, 3, 1, 1}, {255.0f, 0.0f, 0.0f})
      .node("Conv", {"images", "red"}, {"mask"}, {{"kernel_shape", std::vector<std::int64_t>{1, 1}}})
      .output("mask", {1, 1, size, size});
  const std::string path = ::testing::TempDir() + "quality_" + name;
  builder.save(path);
  return path;
}

std::string declaredModel(const std::string& name, const std::vector<std::vector<std::int64_t>>& inputs,
                          const std::vector<std::vector<std::int64_t>>& outputs) {
  ModelBuilder builder;
  for (std::size_t i = 0; i < inputs.size(); ++i) builder.input("in" + std::to_string(i), inputs[i]);
  for (std::size_t i = 0; i < outputs.size(); ++i) {
    const std::string output = "out" + std::to_string(i);
    builder.node("Sigmoid", {"in0"}, {output}).output(output, outputs[i]);
  }
  const std::string path = ::testing::TempDir() + "quality_" + name;
  builder.save(path);
  return path;
}

}  // namespace quality_test
