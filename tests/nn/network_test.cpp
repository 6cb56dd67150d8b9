#include "nn/network.h"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nn/testing/model_builder.h"

namespace {

using nn::Network;
using nn::testing::ModelBuilder;

std::span<const unsigned char> asBytes(const std::string& s) {
  return {reinterpret_cast<const unsigned char*>(s.data()), s.size()};
}

cv::Mat filled(const std::vector<int>& shape, float value) {
  return cv::Mat(static_cast<int>(shape.size()), shape.data(), CV_32F, cv::Scalar(value));
}

// Two inputs, three outputs: "sum" = a + b, "joined" = a and b along channels, "fixed" = chosen values.
std::string twoInputModel() {
  ModelBuilder builder;
  builder.input("a", {1, 2, 2, 2})
      .input("b", {1, 2, 2, 2})
      .node("Add", {"a", "b"}, {"sum"})
      .node("Concat", {"a", "b"}, {"joined"}, {{"axis", std::int64_t{1}}})
      .constantOutput("a", "fixed", {3}, {7, 8, 9})
      .output("sum", {1, 2, 2, 2})
      .output("joined", {1, 4, 2, 2})
      .output("fixed", {3});
  return builder.bytes();
}

TEST(Network, RunsInputsAndOutputsInTheOrderOfTheirNames) {
  nn::Result<Network> network = Network::load(asBytes(twoInputModel()), {"b", "a"}, {"fixed", "joined", "sum"});
  ASSERT_TRUE(network) << network.error();
  ASSERT_EQ(network->outputs().size(), 3u);
  EXPECT_EQ(network->outputs()[1].shape, (std::vector<std::int64_t>{1, 4, 2, 2}));

  const std::vector<cv::Mat> inputs = {filled({1, 2, 2, 2}, 2.0f), filled({1, 2, 2, 2}, 1.0f)};  // b, a
  std::vector<cv::Mat> outputs;
  ASSERT_TRUE(network->run(inputs, outputs).ok());

  ASSERT_EQ(outputs.size(), 3u);
  ASSERT_EQ(outputs[0].total(), 3u);  // a rank-1 tensor arrives as n x 1
  EXPECT_EQ(outputs[0].rows, 3);
  EXPECT_FLOAT_EQ(outputs[0].at<float>(0), 7.0f);
  EXPECT_FLOAT_EQ(outputs[0].at<float>(2), 9.0f);
  const float* joined = outputs[1].ptr<float>();
  EXPECT_FLOAT_EQ(joined[0], 1.0f);   // channels of "a" come first
  EXPECT_FLOAT_EQ(joined[15], 2.0f);  // then those of "b"
  EXPECT_FLOAT_EQ(outputs[2].ptr<float>()[5], 3.0f);
}

TEST(Network, OutputsBelongToTheCallerAndReuseTheirBuffers) {
  nn::Result<Network> network = Network::load(asBytes(twoInputModel()), {"a", "b"}, {"sum"});
  ASSERT_TRUE(network) << network.error();
  std::vector<cv::Mat> first;
  ASSERT_TRUE(network->run(std::vector{filled({1, 2, 2, 2}, 1), filled({1, 2, 2, 2}, 1)}, first).ok());
  std::vector<cv::Mat> second = {nn::makeTensor({1, 2, 2, 2})};
  const float* buffer = second[0].ptr<float>();
  ASSERT_TRUE(network->run(std::vector{filled({1, 2, 2, 2}, 5), filled({1, 2, 2, 2}, 5)}, second).ok());

  EXPECT_FLOAT_EQ(first[0].ptr<float>()[0], 2.0f);
  EXPECT_FLOAT_EQ(second[0].ptr<float>()[0], 10.0f);
  EXPECT_EQ(second[0].ptr<float>(), buffer);
}

TEST(Network, CloneRunsOnItsOwn) {
  nn::Result<Network> network = Network::load(asBytes(twoInputModel()), {"a", "b"}, {"sum"});
  ASSERT_TRUE(network) << network.error();
  nn::Result<Network> clone = network->clone();
  ASSERT_TRUE(clone) << clone.error();
  EXPECT_EQ(clone->inputs()[0].name, "a");
  EXPECT_EQ(clone->outputs()[0].name, "sum");

  std::vector<cv::Mat> fromClone, fromOriginal;
  ASSERT_TRUE(clone->run(std::vector{filled({1, 2, 2, 2}, 1), filled({1, 2, 2, 2}, 2)}, fromClone).ok());
  ASSERT_TRUE(network->run(std::vector{filled({1, 2, 2, 2}, 4), filled({1, 2, 2, 2}, 4)}, fromOriginal).ok());
  EXPECT_FLOAT_EQ(fromClone[0].ptr<float>()[0], 3.0f);
  EXPECT_FLOAT_EQ(fromOriginal[0].ptr<float>()[0], 8.0f);
}

TEST(Network, LoadsFromPath) {
  const std::string path = ::testing::TempDir() + "nn_network.onnx";
  ModelBuilder builder;
  builder.input("x", {1, 1, 2, 2}).node("Sigmoid", {"x"}, {"y"}).output("y", {1, 1, 2, 2}).save(path);

  nn::Result<Network> network = Network::load(path, {"x"}, {"y"});
  ASSERT_TRUE(network) << network.error();
  std::vector<cv::Mat> outputs;
  ASSERT_TRUE(network->run(std::vector{filled({1, 1, 2, 2}, 0)}, outputs).ok());
  EXPECT_FLOAT_EQ(outputs[0].ptr<float>()[3], 0.5f);

  EXPECT_FALSE(Network::load(path + ".missing", {"x"}, {"y"}));
}

TEST(Network, RefusesNamesTheModelDoesNotHave) {
  const std::string bytes = twoInputModel();
  const struct {
    std::vector<std::string> inputs, outputs;
    std::string error;
  } cases[] = {
      {{"a", "c"}, {"sum"}, "no model input named \"c\""},
      {{"a"}, {"sum"}, "model input \"b\" is not fed"},
      {{"a", "a", "b"}, {"sum"}, "model input \"a\" named twice"},
      {{"a", "b"}, {"product"}, "no model output named \"product\""},
      {{"a", "b"}, {}, "no model output requested"},
  };
  for (const auto& c : cases) {
    const nn::Result<Network> network = Network::load(asBytes(bytes), c.inputs, c.outputs);
    EXPECT_FALSE(network);
    EXPECT_EQ(network.error(), c.error);
  }
}

TEST(Network, RefusesAGraphOpenCvCannotBuild) {
  ModelBuilder builder;
  builder.input("x", {1, 4}).node("NonZero", {"x"}, {"y"}).output("y", {2, -1});
  const nn::Result<Network> network = Network::load(asBytes(builder.bytes()), {"x"}, {"y"});
  EXPECT_FALSE(network);
  EXPECT_EQ(network.error().rfind("OpenCV cannot build the model: ", 0), 0u) << network.error();
}

TEST(Network, RunRefusesTensorsOfTheWrongShape) {
  // "y" is declared wider than the model computes it.
  ModelBuilder builder;
  builder.input("x", {1, 1, 2, 2})
      .node("Sigmoid", {"x"}, {"y"})
      .node("Sigmoid", {"x"}, {"z"})
      .output("y", {1, 1, 2, 3})
      .output("z", {1, 1, 2, 2});
  nn::Result<Network> network = Network::load(asBytes(builder.bytes()), {"x"}, {"z"});
  ASSERT_TRUE(network) << network.error();
  nn::Result<Network> mislabelled = Network::load(asBytes(builder.bytes()), {"x"}, {"y"});
  ASSERT_TRUE(mislabelled) << mislabelled.error();

  std::vector<cv::Mat> outputs;
  const struct {
    std::vector<cv::Mat> inputs;
    std::string error;
  } cases[] = {
      {{}, "expected 1 inputs, got 0"},
      {{filled({1, 1, 2, 3}, 0)}, "input \"x\" must be float32 [1, 1, 2, 2], got [1, 1, 2, 3]"},
      {{cv::Mat(2, 2, CV_8U)}, "input \"x\" must be float32 [1, 1, 2, 2], got another type"},
  };
  for (const auto& c : cases) EXPECT_EQ(network->run(c.inputs, outputs).error(), c.error);
  EXPECT_EQ(mislabelled->run(std::vector{filled({1, 1, 2, 2}, 0)}, outputs).error(),
            "output \"y\" differs from its declared shape [1, 1, 2, 3]");
}

TEST(Network, OpenDimensionsTakeAnySize) {
  ModelBuilder builder;
  builder.input("x", {1, 1, -1, -1}).node("Sigmoid", {"x"}, {"y"}).output("y", {1, 1, -1, -1});
  nn::Result<Network> network = Network::load(asBytes(builder.bytes()), {"x"}, {"y"});
  ASSERT_TRUE(network) << network.error();
  std::vector<cv::Mat> outputs;
  ASSERT_TRUE(network->run(std::vector{filled({1, 1, 3, 5}, 0)}, outputs).ok());
  EXPECT_EQ(outputs[0].size[3], 5);
}

}  // namespace
