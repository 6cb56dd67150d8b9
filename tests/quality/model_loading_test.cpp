#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "nn/testing/model_builder.h"
#include "quality/api/ImageQualityEvaluatorApi.h"
#include "quality/ImageQualityEvaluator/Unet.h"
#include "quality/ImageQualityEvaluator/YOLOv5.h"
#include "quality_fixtures.h"
#include "support/HostileJson.h"

namespace {

using namespace quality_test;
using ImageQuality::Unet;
using ImageQuality::YOLOv5;
using Shape = std::vector<std::int64_t>;

// A graph OpenCV cannot build (it has no NonZero layer).
std::string unbuildableModel() {
  nn::testing::ModelBuilder builder;
  builder.input("images", {1, 3, 64, 64}).node("NonZero", {"images"}, {"indices"}).output("indices", {4, -1});
  const std::string path = ::testing::TempDir() + "quality_nonzero.onnx";
  builder.save(path);
  return path;
}

// A graph whose node reads a tensor that nothing produces (which crashes OpenCV's importer).
std::string danglingModel() {
  nn::testing::ModelBuilder builder;
  builder.input("images", {1, 3, 64, 64}).node("ArgMax", {"missing"}, {"mask"}).output("mask", {1, 64, 64});
  const std::string path = ::testing::TempDir() + "quality_dangling.onnx";
  builder.save(path);
  return path;
}

std::string noBoxDetector() {
  return detectorModel("no_box.onnx", 64, 64, {DetectorOutput(8, 8), DetectorOutput(4, 4), DetectorOutput(2, 2)});
}

TEST(ModelLoading, DetectorModelChecks) {
  const std::string config = writeFile("checks.json", detectorConfig());
  const Shape image = {1, 3, 64, 64};
  const Shape p3 = {1, 3, 8, 8, 6}, p4 = {1, 3, 4, 4, 6}, p5 = {1, 3, 2, 2, 6};
  const struct {
    std::string name;
    std::string model;
    std::string reason;  // after "YOLOv5::loadModel(): "; empty: loads
  } cases[] = {
      {"missing file", "/nonexistent/yolo.onnx", "createFromFile() failed"},
      {"not a model", writeFile("text.onnx", "not a model"), "createFromFile() failed"},
      {"unbuildable", unbuildableModel(), "createSession() failed"},
      {"dangling tensor", danglingModel(), "createFromFile() failed"},
      {"two inputs", declaredModel("two_in.onnx", {image, image}, {p3, p4, p5}), "invalid input number"},
      {"grey input", declaredModel("grey.onnx", {{1, 1, 64, 64}}, {p3, p4, p5}), "invalid input dimension"},
      {"batch of 2", declaredModel("batch.onnx", {{2, 3, 64, 64}}, {p3, p4, p5}), "invalid input dimension"},
      {"open height", declaredModel("open.onnx", {{1, 3, -1, 64}}, {p3, p4, p5}), "invalid input dimension"},
      {"two outputs", declaredModel("two_out.onnx", {image}, {p3, p4}), "invalid output number"},
      {"rank 4", declaredModel("rank4.onnx", {image}, {p3, p4, {1, 3, 2, 2}}), "invalid output dimension"},
      {"two anchors", declaredModel("anchors2.onnx", {image}, {p3, p4, {1, 2, 2, 2, 6}}), "invalid output dimension"},
      {"no class", declaredModel("c5.onnx", {image}, {p3, p4, {1, 3, 2, 2, 5}}), "invalid output dimension"},
      {"uneven strides", declaredModel("uneven.onnx", {image}, {p3, p4, {1, 3, 2, 4, 6}}), "invalid output dimension"},
      {"zero cells", declaredModel("zero.onnx", {image}, {p3, p4, {1, 3, 0, 0, 6}}), "invalid output dimension"},
      {"stride 4", declaredModel("stride4.onnx", {image}, {p3, p4, {1, 3, 16, 16, 6}}), "invalid output dimension"},
      {"stride 64", declaredModel("stride64.onnx", {image}, {p3, p4, {1, 3, 1, 1, 6}}), "invalid output dimension"},
      {"valid", noBoxDetector(), ""},
  };
  for (const auto& c : cases) {
    YOLOv5 yolo;
    EXPECT_EQ(yolo.init(c.model, config), c.reason.empty() ? "" : "YOLOv5::loadModel(): " + c.reason) << c.name;
    EXPECT_EQ(yolo.isLoaded(), c.reason.empty()) << c.name;
  }
}

TEST(ModelLoading, LineModelChecks) {
  const Shape image = {1, 3, 32, 48}, mask = {1, 1, 32, 48};
  const struct {
    std::string name;
    std::string model;
    std::string reason;  // after "Unet::loadModel(): "; empty: loads
  } cases[] = {
      {"missing file", "/nonexistent/unet.onnx", "createFromFile() failed"},
      {"dangling tensor", danglingModel(), "createFromFile() failed"},
      {"two inputs", declaredModel("u_two_in.onnx", {image, image}, {mask}), "invalid input number"},
      {"rank 3 input", declaredModel("u_rank3.onnx", {{3, 32, 48}}, {mask}), "invalid input dimension"},
      {"two outputs", declaredModel("u_two_out.onnx", {image}, {mask, mask}), "invalid output number"},
      {"two channels", declaredModel("u_channels.onnx", {image}, {{1, 2, 32, 48}}), "invalid output dimension"},
      {"other size", declaredModel("u_size.onnx", {image}, {{1, 1, 48, 32}}), "invalid output dimension"},
      {"valid", declaredModel("u_valid.onnx", {image}, {mask}), ""},
  };
  for (const auto& c : cases) {
    Unet unet;
    EXPECT_EQ(unet.init(c.model, ""), c.reason.empty() ? "" : "Unet::loadModel(): " + c.reason) << c.name;
  }
}

TEST(ModelLoading, DetectorConfigurationChecks) {
  const std::string anchors3 = R"([[8, 8], [8, 8], [8, 8]])";
  const std::string thresholds = R"("iou_thresh": 0.45, "iof_thresh": 0.8, "conf_thresh": 0.25)";
  const auto withAnchors = [&](const std::string& anchors) {
    return "{" + thresholds + R"(, "anchors": )" + anchors + "}";
  };
  const std::string prefix = "YOLOv5::loadConfig(): ";
  const struct {
    std::string text;
    std::string error;
  } cases[] = {
      {"", "unexpected end of input"},
      {R"({"iou_thresh": 0.5)", "unexpected end of input"},
      {R"({"iou_thresh": 1.5, "iof_thresh": 0.8, "conf_thresh": 0.25})", "invalid IoU thresh 1.500000"},
      {R"({"iou_thresh": 0.5, "conf_thresh": 0.25})", "invalid IoF thresh 0.000000"},
      {R"({"iou_thresh": 0.5, "iof_thresh": 1, "conf_thresh": 0.25})", "invalid IoF thresh 1.000000"},
      {R"({"iou_thresh": 0.5, "iof_thresh": 0.5, "conf_thresh": 0})", "invalid conf thresh 0.000000"},
      {R"({"iou_thresh": 0.5, "iof_thresh": 0.5, "conf_thresh": "0.25"})", "invalid conf thresh 0.000000"},
      {R"({"iou_thresh": -0.1, "iof_thresh": 0.5, "conf_thresh": 0.25})", "invalid IoU thresh -0.100000"},
      {"[0.5, 0.5, 0.5]", "invalid IoU thresh 0.000000"},
      {"{" + thresholds + "}", "invalid stride number 0"},
      {withAnchors("5"), "invalid stride number 0"},
      {withAnchors("[" + anchors3 + ", " + anchors3 + "]"), "invalid stride number 2"},
      {withAnchors("[" + anchors3 + ", [[8, 8], [8, 8], [8, 8], [8, 8]], " + anchors3 + "]"),
       "invalid anchor number per stride 4"},
      {withAnchors("[" + anchors3 + ", " + anchors3 + ", {}]"), "invalid anchor number per stride 0"},
      {withAnchors("[" + anchors3 + ", [[8, 8], [10], [8, 8]], " + anchors3 + "]"), "invalid anchor size 1"},
  };
  for (const auto& c : cases) {
    YOLOv5 yolo;
    // The configuration is read before the model, so no model file is needed to reach its checks.
    const std::string path = writeFile("config.json", c.text);
    EXPECT_EQ(yolo.init("/nonexistent/yolo.onnx", path), prefix + c.error) << c.text;
  }
  YOLOv5 yolo;
  EXPECT_EQ(yolo.init("/nonexistent/yolo.onnx", "/nonexistent/yolo.json"), prefix + "unexpected end of input");
  EXPECT_EQ(yolo.init("/nonexistent/yolo.onnx", writeFile("config.json", detectorConfig())),
            "YOLOv5::loadModel(): createFromFile() failed");
}

TEST(ModelLoading, HostileDetectorConfigurationsAreRefusedWithoutThrowing) {
  for (const auto& document : test_support::hostileJsonDocuments()) {
    const std::string path = writeFile("config.json", document.text);
    std::string error;
    EXPECT_NO_THROW(error = ImageQualityEvaluatorApi::initModel("/nonexistent/yolo.onnx", path, ""))
        << document.what;
    EXPECT_TRUE(error.starts_with("YOLOv5::loadConfig(): ")) << document.what << ": " << error;
  }
}

TEST(ModelLoading, ShippedDetectorConfigurationIsValid) {
  YOLOv5 yolo;
  EXPECT_EQ(yolo.init("/nonexistent/yolo.onnx", VANTELLE_SOURCE_DIR "/resources/yolo.json"),
            "YOLOv5::loadModel(): createFromFile() failed");
}

// Re-initialisation: an empty path switches to simulation, a loaded model stays, a failed one is rebuilt.
TEST(ModelLoading, ReinitialisationRules) {
  const std::string config = writeFile("reinit.json", detectorConfig());
  const std::string model = noBoxDetector();
  const cv::Mat photo(64, 64, CV_8UC4, cv::Scalar::all(0));
  const struct {
    std::string modelPath;
    std::string error;
    bool enabled, loaded;
    std::vector<float> appended;  // what infer appends afterwards; empty: it fails
  } steps[] = {
      {"/nonexistent/yolo.onnx", "YOLOv5::loadModel(): createFromFile() failed", true, false, {}},
      {model, "", true, true, {0}},                     // the failed attempt is rebuilt from scratch
      {"", "", false, true, {1, 1, 0, 0, 1, 1}},        // simulation mode: one box over the photo
      {"/nonexistent/yolo.onnx", "", true, true, {0}},  // loaded already: the path is not read again
  };
  YOLOv5 yolo;
  std::vector<float> results;
  EXPECT_EQ(yolo.infer(photo, results), "BaseModel::infer(): no model loaded");
  for (const auto& step : steps) {
    SCOPED_TRACE(step.modelPath);
    EXPECT_EQ(yolo.init(step.modelPath, config), step.error);
    EXPECT_EQ(yolo.isEnabled(), step.enabled);
    EXPECT_EQ(yolo.isLoaded(), step.loaded);
    results.clear();
    const std::string error = yolo.infer(photo, results);
    EXPECT_EQ(error.empty(), !step.appended.empty()) << error;
    EXPECT_EQ(results, step.appended);
  }
}

TEST(ModelLoading, SimulationNeverTouchesAModel) {
  Unet unet;
  ASSERT_EQ(unet.init("", ""), "");
  std::vector<float> results = {0};
  EXPECT_EQ(unet.infer(cv::Mat(), results), "");
  EXPECT_EQ(results, (std::vector<float>{0, 1, 0, 0, 0.5f, 1, 0.5f}));
}

}  // namespace
