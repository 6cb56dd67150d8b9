#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <numeric>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "flow/src/cvml/lightglue.h"
#include "flow/src/cvml/unit_detector.h"
#include "flow/src/cvml/xfeature.h"
#include "flow_models.h"
#include "nn/testing/model_builder.h"

namespace {

using flowtest::asBytes;

// Per network class: a loadable model and the class's texts.
template <class Network>
struct Traits;

template <>
struct Traits<cvml::UnitDetector> {
  static std::string model() { return flowtest::unitDetectorModel(5, 1, {10, 10, 4, 4, 0.9f}); }
  static constexpr const char* kLoadError = "UnitDetector failed to load model";
  static constexpr const char* kMissing = "UnitDetector instance is not initialized";
};

template <>
struct Traits<cvml::XFeature> {
  static std::string model() { return flowtest::xfeatureModel({1, 2}, std::vector<float>(64, 0.5f), 64, {0.7f}); }
  static constexpr const char* kLoadError = "XFeature failed to load model";
  static constexpr const char* kMissing = "XFeature instance is not initialized";
};

template <>
struct Traits<cvml::Lightglue> {
  static std::string model() { return flowtest::lightglueModel(8); }
  static constexpr const char* kLoadError = "Lightglue failed to load model";
  static constexpr const char* kMissing = "Lightglue instance is not initialized";
};

template <class F>
std::string thrownText(F&& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

template <class Network>
class NetworkInstance : public ::testing::Test {
 protected:
  static std::unique_ptr<Network> fromBuffer(const std::string& model) {
    const auto bytes = asBytes(model);
    return std::make_unique<Network>(bytes.data(), bytes.size());
  }
};

using NetworkTypes = ::testing::Types<cvml::UnitDetector, cvml::XFeature, cvml::Lightglue>;
TYPED_TEST_SUITE(NetworkInstance, NetworkTypes);

TYPED_TEST(NetworkInstance, LatestConstructionIsPublishedUntilDestroyed) {
  using T = Traits<TypeParam>;
  EXPECT_EQ(thrownText([] { TypeParam::getInstance(); }), T::kMissing);

  auto first = this->fromBuffer(T::model());
  EXPECT_EQ(TypeParam::getInstance().get(), first.get());
  auto second = this->fromBuffer(T::model());
  EXPECT_EQ(TypeParam::getInstance().get(), second.get());
  first.reset();  // not the published one: the later stays
  EXPECT_EQ(TypeParam::getInstance().get(), second.get());
  second.reset();
  EXPECT_EQ(thrownText([] { TypeParam::getInstance(); }), T::kMissing);
}

TYPED_TEST(NetworkInstance, FailedLoadThrowsAndKeepsThePublishedInstance) {
  using T = Traits<TypeParam>;
  auto published = this->fromBuffer(T::model());
  const std::string junk = "not a model";
  EXPECT_EQ(thrownText([&] { this->fromBuffer(junk); }), T::kLoadError);
  // A weight declaring more values than the file holds never reaches OpenCV's importer.
  nn::testing::ModelBuilder corrupt;
  corrupt.input("images", {1, 3, 8, 8})
      .weights("w", {1, 3, 1000, 1000}, {1, 1, 1})
      .node("Conv", {"images", "w"}, {"y"})
      .output("y", {1, 1, 8, 8});
  EXPECT_EQ(thrownText([&] { this->fromBuffer(corrupt.bytes()); }), T::kLoadError);
  // Nor does a graph reading a tensor that nothing produces (which crashes the importer).
  nn::testing::ModelBuilder dangling;
  dangling.input("images", {1, 3, 8, 8}).node("ArgMax", {"missing"}, {"y"}).output("y", {1, 8, 8});
  EXPECT_EQ(thrownText([&] { this->fromBuffer(dangling.bytes()); }), T::kLoadError);
  EXPECT_EQ(thrownText([] { TypeParam("/nonexistent/model.onnx"); }), T::kLoadError);
  EXPECT_EQ(thrownText([] { TypeParam(nullptr, 0); }), T::kLoadError);
  EXPECT_EQ(thrownText([] { TypeParam(static_cast<const char*>(nullptr)); }), T::kLoadError);
  EXPECT_EQ(TypeParam::getInstance().get(), published.get());
}

TYPED_TEST(NetworkInstance, LoadsFromPath) {
  const auto path = std::filesystem::temp_directory_path() /
                    ("flow_network_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()) + ".onnx");
  std::ofstream(path, std::ios::binary) << Traits<TypeParam>::model();
  {
    TypeParam network(path.c_str());
    EXPECT_EQ(TypeParam::getInstance().get(), &network);
  }
  std::filesystem::remove(path);
}

// Detector rows for one frame, given box by box as (cx, cy, w, h, score) in letterbox pixels.
std::vector<float> channelMajor(const std::vector<std::array<float, 5>>& boxes) {
  std::vector<float> values(5 * boxes.size());
  for (size_t i = 0; i < boxes.size(); ++i) {
    for (size_t c = 0; c < 5; ++c) values[c * boxes.size() + i] = boxes[i][c];
  }
  return values;
}

TEST(UnitDetector, BoxesMapBackToTheFrame) {
  // A 1280 x 720 frame letterboxes at r = 0.25: 320 x 180 with 70 rows of border above and
  // below, or, turned upright, 180 x 320 with 70 columns of border on each side.
  const std::vector<std::array<float, 5>> boxes = {
      {160, 160, 80, 40, 0.9f},   // inside the image either way
      {20, 20, 40, 40, 0.8f},     // starts in the top-left border
      {300, 300, 30, 30, 0.7f},   // beyond the upright frame's right edge
      {160, 60, 20, 20, 0.05f},   // below the confidence threshold
  };
  const std::string model = flowtest::unitDetectorModel(5, 4, channelMajor(boxes));
  const auto bytes = asBytes(model);
  cvml::UnitDetector detector(bytes.data(), bytes.size());
  const cv::Mat frame(720, 1280, CV_8UC3, cv::Scalar(40, 80, 120));

  struct Expected {
    float x, y, w, h, score;
  };
  const struct {
    bool rotate90;
    std::vector<Expected> objects;
  } cases[] = {
      {false, {{480, 280, 320, 160, 0.9f}, {0, 0, 160, 160, 0.8f}, {1140, 860, 120, -140, 0.7f}}},
      {true, {{200, 560, 320, 160, 0.9f}, {0, 0, 160, 160, 0.8f}, {860, 1140, -140, 120, 0.7f}}},
  };
  for (const auto& c : cases) {
    std::vector<cvml::Object> objects = {cvml::Object{1, 2, 3, 4, 0, 0.5f}};  // appended to
    ASSERT_EQ(detector.infer(frame, objects, c.rotate90, nullptr), 0);
    SCOPED_TRACE(c.rotate90 ? "turned" : "as delivered");
    std::vector<Expected> kept;
    for (const auto& e : c.objects) {
      if (e.w > 0 && e.h > 0) kept.push_back(e);
    }
    ASSERT_EQ(objects.size(), 1 + kept.size());
    for (size_t i = 0; i < kept.size(); ++i) {
      const cvml::Object& o = objects[i + 1];
      EXPECT_FLOAT_EQ(o.x, kept[i].x) << i;
      EXPECT_FLOAT_EQ(o.y, kept[i].y) << i;
      EXPECT_FLOAT_EQ(o.w, kept[i].w) << i;
      EXPECT_FLOAT_EQ(o.h, kept[i].h) << i;
      EXPECT_FLOAT_EQ(o.score, kept[i].score) << i;
      EXPECT_EQ(o.label, 0);
    }
  }
}

TEST(UnitDetector, NothingAboveThresholdAndFailures) {
  const std::string model = flowtest::unitDetectorModel(6, 2, std::vector<float>(12, 0.1f));
  const auto bytes = asBytes(model);
  cvml::UnitDetector detector(bytes.data(), bytes.size());
  std::vector<cvml::Object> objects;
  EXPECT_EQ(detector.infer(cv::Mat(480, 640, CV_8UC3, cv::Scalar::all(0)), objects, false, nullptr), 0);
  EXPECT_TRUE(objects.empty());
  EXPECT_EQ(detector.infer(cv::Mat(), objects, false, nullptr), 1);
  EXPECT_TRUE(objects.empty());
}

TEST(UnitDetector, DrawBoxesRoundsHalvesToEven) {
  cv::Mat drawn(20, 20, CV_8UC3, cv::Scalar::all(0));
  cvml::UnitDetector::draw_boxes(drawn, {cv::Rect2f(0.5f, 1.5f, 10.5f, 3.5f)});
  cv::Mat expected(20, 20, CV_8UC3, cv::Scalar::all(0));
  cv::rectangle(expected, cv::Rect(0, 2, 10, 4), cv::Scalar(0, 255, 0), 2, cv::LINE_8);
  EXPECT_EQ(cv::norm(drawn, expected, cv::NORM_INF), 0.0);
}

TEST(XFeature, OutputsAreReadAsFarAsAllThreeAgree) {
  const std::vector<float> points = {1.7f, 2.2f, -3.9f, 4.0f, 5.5f, 6.5f, 7, 8, 9, 10};  // 5 keypoints
  std::vector<float> descriptors(4 * 64);                                                 // 4 rows
  std::iota(descriptors.begin(), descriptors.end(), 0.0f);
  const std::vector<float> strengths = {0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f};  // 6 scores
  const std::string model = flowtest::xfeatureModel(points, descriptors, 64, strengths);
  const auto bytes = asBytes(model);
  cvml::XFeature network(bytes.data(), bytes.size());

  std::vector<int> keypoints = {99};
  std::vector<float> scores, features;
  ASSERT_EQ(network.infer(cv::Mat(1280, 720, CV_8UC3, cv::Scalar::all(9)), keypoints, scores, features, nullptr), 0);
  EXPECT_EQ(keypoints, (std::vector<int>{1, 2, -3, 4, 5, 6, 7, 8}));  // truncated toward zero
  EXPECT_EQ(scores, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f}));
  EXPECT_EQ(features, descriptors);

  // Keypoints whose coordinates no int holds are malformed: dropped with their rows.
  const std::vector<float> malformed = {NAN, 1, 2, 3, 1e10f, 4, 5, -INFINITY};
  const std::string malformed_model = flowtest::xfeatureModel(malformed, descriptors, 64, strengths);
  cvml::XFeature malformed_network(asBytes(malformed_model).data(), malformed_model.size());
  ASSERT_EQ(malformed_network.infer(cv::Mat(1280, 720, CV_8UC3, cv::Scalar::all(9)), keypoints, scores, features,
                                    nullptr),
            0);
  EXPECT_EQ(keypoints, (std::vector<int>{2, 3}));
  EXPECT_EQ(scores, (std::vector<float>{0.2f}));
  EXPECT_EQ(features, std::vector<float>(descriptors.begin() + 64, descriptors.begin() + 128));

  // An image of another size than the network takes: the run fails.
  EXPECT_EQ(network.infer(cv::Mat(640, 360, CV_8UC3, cv::Scalar::all(9)), keypoints, scores, features, nullptr), 1);

  // A working copy runs on its own.
  const std::unique_ptr<nn::Network> clone = network.cloneModule();
  keypoints.clear();
  ASSERT_EQ(network.infer(cv::Mat(1280, 720, CV_8UC3, cv::Scalar::all(9)), keypoints, scores, features, clone.get()),
            0);
  EXPECT_EQ(keypoints.size(), 8u);
}

// Distinct one-hot descriptors: row i of set 0 is unit vector e_i.
std::vector<float> oneHot(const std::vector<int>& axes, float length = 1.0f) {
  std::vector<float> rows(axes.size() * 64, 0.0f);
  for (size_t i = 0; i < axes.size(); ++i) rows[i * 64 + axes[i]] = length;
  return rows;
}

class LightglueNetwork : public ::testing::Test {
 protected:
  LightglueNetwork() : model_(flowtest::lightglueModel(16)), network_(asBytes(model_).data(), model_.size()) {}

  std::string model_;
  cvml::Lightglue network_;
};

TEST_F(LightglueNetwork, RecoversAPermutationOfDescriptors) {
  const std::vector<int> permutation = {3, 7, 0, 5, 1, 8, 2, 6, 4};  // set 1 row j holds e_permutation[j]
  std::vector<float> kpts0(2 * 9), kpts1(2 * 12);
  for (size_t i = 0; i < kpts0.size(); ++i) kpts0[i] = static_cast<float>(10 * i);
  std::vector<int> axes1 = permutation;
  axes1.insert(axes1.end(), {20, 21, 22});  // three keypoints of set 1 without a partner
  const std::vector<float> desc0 = oneHot({0, 1, 2, 3, 4, 5, 6, 7, 8});
  const std::vector<float> desc1 = oneHot(axes1);

  std::vector<int> matches;
  std::vector<float> scores;
  ASSERT_EQ(network_.infer(kpts0, kpts1, desc0, desc1, cv::Size(720, 1280), matches, scores, 64, nullptr), 0);
  ASSERT_EQ(scores.size(), 9u);  // rows of the padding are dropped
  for (int i = 0; i < 9; ++i) {
    EXPECT_EQ(matches[2 * i], i);
    EXPECT_EQ(permutation[matches[2 * i + 1]], i);
    EXPECT_FLOAT_EQ(scores[i], 1.0f);
  }
  // Keypoints are normalised in place about the image centre (360, 640).
  EXPECT_FLOAT_EQ(kpts0[0], -1.0f);
  EXPECT_FLOAT_EQ(kpts0[3], (30.0f - 640.0f) / 640.0f);
}

// Sets without keypoints still run: the padded inputs hold nothing of the caller's, and every
// match the network reports falls in the padding.
TEST_F(LightglueNetwork, EmptyKeypointSetsGiveNoMatches) {
  std::vector<float> none;
  std::vector<float> kpts1(2 * 3, 5.0f);
  const std::vector<float> desc1 = oneHot({0, 1, 2});
  std::vector<int> matches = {1, 2};
  std::vector<float> scores = {0.5f};
  EXPECT_EQ(network_.infer(none, kpts1, none, desc1, cv::Size(720, 1280), matches, scores, 64, nullptr), 0);
  EXPECT_TRUE(matches.empty());
  EXPECT_TRUE(scores.empty());
  EXPECT_EQ(network_.infer(none, none, none, none, cv::Size(720, 1280), matches, scores, 64, nullptr), 0);
  EXPECT_TRUE(matches.empty());
}

TEST_F(LightglueNetwork, RefusesInputsThatDisagree) {
  const struct {
    const char* name;
    size_t points0, points1, floats0, floats1;
    int dim;
    cv::Size size;
  } cases[] = {
      {"descriptors of another width", 2, 2, 2 * 32, 2 * 32, 32, {720, 1280}},
      {"descriptor count below keypoints", 2, 2, 64, 2 * 64, 64, {720, 1280}},
      {"odd keypoint list", 3, 2, 64, 64, 64, {720, 1280}},
      {"more keypoints than the network takes", 2 * 17, 2, 17 * 64, 64, 64, {720, 1280}},
      {"image one pixel wide", 2, 2, 64, 64, 64, {1, 1280}},
      {"image without rows", 2, 2, 64, 64, 64, {720, 0}},
  };
  for (const auto& c : cases) {
    std::vector<float> kpts0(c.points0, 5.0f), kpts1(c.points1, 5.0f);
    const std::vector<float> desc0(c.floats0, 1.0f), desc1(c.floats1, 1.0f);
    std::vector<int> matches = {1, 2};
    std::vector<float> scores = {0.5f};
    EXPECT_EQ(network_.infer(kpts0, kpts1, desc0, desc1, c.size, matches, scores, c.dim, nullptr), 1) << c.name;
    EXPECT_TRUE(matches.empty()) << c.name;
    EXPECT_TRUE(scores.empty()) << c.name;
    if (c.points0 % 2 == 0 && c.points1 % 2 == 0) {
      EXPECT_EQ(kpts0[0], 5.0f) << c.name << ": refused lists stay as they were";
    }
  }
}

TEST(Lightglue, MatchIndicesAreRoundedAndRangeChecked) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  const std::vector<float> pairs = {0, 1, 2.4f, 0.6f, -1, 0, 1, 3, nan, 0, 0, inf, 2.6f, 2, -0.4f, 1e20f};
  const std::vector<float> strengths = {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f, 0.3f, 0.2f};
  const std::string model = flowtest::fixedLightglueModel(4, pairs, strengths);
  cvml::Lightglue network(asBytes(model).data(), model.size());

  std::vector<float> kpts0(2 * 3, 0.0f), kpts1(2 * 3, 0.0f);  // three keypoints per side
  const std::vector<float> desc(3 * 64, 0.0f);
  std::vector<int> matches;
  std::vector<float> scores;
  ASSERT_EQ(network.infer(kpts0, kpts1, desc, desc, cv::Size(100, 100), matches, scores, 64, nullptr), 0);
  EXPECT_EQ(matches, (std::vector<int>{0, 1, 2, 1}));
  EXPECT_EQ(scores, (std::vector<float>{0.9f, 0.8f}));
}

}  // namespace
