#include "nn/model_file.h"

#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "nn/testing/model_builder.h"

namespace {

using nn::ModelFile;
using nn::testing::ModelBuilder;

std::span<const unsigned char> asBytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

TEST(ModelFile, ReadsDeclaredTensorsAndSkipsWeightsListedAsInputs) {
  ModelBuilder builder;
  builder.input("images", {1, 3, 8, -1})
      .input("w", {1, 3, 1, 1})  // an older exporter's habit: a weight also listed as input
      .weights("w", {1, 3, 1, 1}, {1, 1, 1})
      .node("Conv", {"images", "w"}, {"mask"})
      .output("mask", {1, 1, 8, -1});

  const nn::Result<ModelFile> file = ModelFile::parse(asBytes(builder.bytes()));

  ASSERT_TRUE(file) << file.error();
  ASSERT_EQ(file->inputs().size(), 1u);
  EXPECT_EQ(file->inputs()[0].name, "images");
  EXPECT_EQ(file->inputs()[0].shape, (std::vector<std::int64_t>{1, 3, 8, nn::kOpenDimension}));
  ASSERT_EQ(file->outputs().size(), 1u);
  EXPECT_EQ(file->outputs()[0].name, "mask");
  EXPECT_EQ(file->outputs()[0].shape, (std::vector<std::int64_t>{1, 1, 8, nn::kOpenDimension}));
}

TEST(ModelFile, RefusesWhatIsNoModel) {
  const std::string noGraph = [] {
    ModelBuilder builder;
    builder.input("x", {1}).output("x", {1});
    return builder.bytes();
  }();
  const struct {
    std::string bytes;
    std::string error;
  } cases[] = {
      {"", "ONNX model: no bytes"},
      {"garbage bytes here", "ONNX model: not a model file"},
      {noGraph, "ONNX model: no graph"},
  };
  for (const auto& c : cases) {
    const nn::Result<ModelFile> file = ModelFile::parse(asBytes(c.bytes));
    EXPECT_FALSE(file);
    EXPECT_EQ(file.error(), c.error);
  }
}

TEST(ModelFile, ReadsFromPathAndReportsMissingFile) {
  const std::string path = ::testing::TempDir() + "nn_model_file.onnx";
  ModelBuilder builder;
  builder.input("x", {1, 3, 4, 4}).node("Sigmoid", {"x"}, {"y"}).output("y", {1, 3, 4, 4}).save(path);

  const nn::Result<ModelFile> file = ModelFile::read(path);
  ASSERT_TRUE(file) << file.error();
  EXPECT_EQ(file->bytes().size(), builder.bytes().size());

  const nn::Result<ModelFile> missing = ModelFile::read(path + ".missing");
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.error(), "ONNX model: cannot open " + path + ".missing");
}

}  // namespace
