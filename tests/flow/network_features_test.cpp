#include <functional>
#include <memory>
#include <string>

#include <gtest/gtest.h>

#include "flow/src/cvml/lightglue.h"
#include "flow/src/cvml/xfeature.h"
#include "flow/src/stitch/lightglue_matcher.h"
#include "flow/src/stitch/xfeature_extractor.h"
#include "flow_models.h"

// The extractor and the matcher each clone their network once per process,
// so every test here loads the same model for them.

namespace {

using flowtest::asBytes;

template <class Network>
std::unique_ptr<Network> load(const std::string& model) {
  return std::make_unique<Network>(asBytes(model).data(), model.size());
}

std::string missingText(const std::function<void()>& f) {
  try {
    f();
  } catch (const std::runtime_error& e) {
    return e.what();
  }
  return "(nothing thrown)";
}

// Five keypoints, four descriptor rows, six scores.
std::string extractorModel() {
  std::vector<float> descriptors(4 * 64);
  for (size_t i = 0; i < descriptors.size(); ++i) descriptors[i] = static_cast<float>(i % 97) / 97.0f;
  return flowtest::xfeatureModel({10.9f, 20.2f, 30, 40, 50, 60, 70, 80, 90, 100}, descriptors, 64,
                                 {0.9f, 0.8f, 0.7f, 0.6f, 0.5f, 0.4f});
}

// One test, since the working copy is made once per process: before any network is
// published the extractor throws (and makes no copy), afterwards it runs on the copy.
TEST(XFeatureExtractor, KeypointsAndDescriptorsFromTheNetwork) {
  lindqor::XFeatureExtractor extractor;
  extractor.setImgSize(720, 1280, false);
  const cv::Mat image(1280, 720, CV_8UC3, cv::Scalar::all(50));
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  EXPECT_EQ(missingText([&] { extractor.detectAndCompute(image, keypoints, descriptors); }),
            "XFeature instance is not initialized");
  EXPECT_EQ(missingText([&] { extractor.getXFeature(); }), "XFeature instance is not initialized");

  auto network = load<cvml::XFeature>(extractorModel());
  EXPECT_EQ(extractor.getXFeature().get(), network.get());
  extractor.detectAndCompute(image, keypoints, descriptors);
  ASSERT_EQ(keypoints.size(), 4u);  // as many as all three outputs hold
  EXPECT_EQ(keypoints[0].pt, cv::Point2f(10, 20));
  EXPECT_EQ(keypoints[3].pt, cv::Point2f(70, 80));
  EXPECT_FLOAT_EQ(keypoints[2].response, 0.7f);
  EXPECT_EQ(keypoints[1].size, 2.0f);
  EXPECT_EQ(keypoints[1].angle, 0.0f);
  EXPECT_EQ(keypoints[1].octave, 0);
  EXPECT_EQ(keypoints[1].class_id, -1);
  ASSERT_EQ(descriptors.size(), cv::Size(64, 4));
  EXPECT_EQ(descriptors.type(), CV_32F);
  EXPECT_FLOAT_EQ(descriptors.at<float>(3, 63), static_cast<float>((3 * 64 + 63) % 97) / 97.0f);

  // A failed run (an image of another size) gives no features, not stale ones.
  extractor.detectAndCompute(cv::Mat(640, 360, CV_8UC3, cv::Scalar::all(50)), keypoints, descriptors);
  EXPECT_TRUE(keypoints.empty());
  EXPECT_EQ(descriptors.size(), cv::Size(64, 0));

  // Once the network is gone, the working copy is not used without it.
  network.reset();
  EXPECT_EQ(missingText([&] { extractor.detectAndCompute(image, keypoints, descriptors); }),
            "XFeature instance is not initialized");
}

class LightglueMatcherTest : public ::testing::Test {
 protected:
  static std::vector<cv::KeyPoint> keypoints(int n) {
    std::vector<cv::KeyPoint> points;
    for (int i = 0; i < n; ++i) points.emplace_back(cv::Point2f(10.0f * i, 5.0f * i), 2.0f);
    return points;
  }
  // Row i is `lengths[i]` times unit vector e_axes[i].
  static cv::Mat oneHot(const std::vector<int>& axes, const std::vector<float>& lengths) {
    cv::Mat rows(static_cast<int>(axes.size()), 64, CV_32F, cv::Scalar(0));
    for (size_t i = 0; i < axes.size(); ++i) rows.at<float>(static_cast<int>(i), axes[i]) = lengths[i];
    return rows;
  }

  std::unique_ptr<cvml::Lightglue> network_ = load<cvml::Lightglue>(flowtest::lightglueModel(64));
  lindqor::LightglueMatcher matcher_;
};

TEST_F(LightglueMatcherTest, KeepsMatchesScoringAboveTheThreshold) {
  const cv::Mat desc0 = oneHot({0, 1, 2, 3}, {1, 1, 1, 1});
  const cv::Mat desc1 = oneHot({2, 0, 3, 1, 9}, {1, 0.5f, 1, 1, 1});  // e_0 at half length
  const struct {
    float threshold;
    std::vector<cv::DMatch> expected;
  } cases[] = {
      {0.5f, {{1, 3, -1, 1.0f}, {2, 0, -1, 1.0f}, {3, 2, -1, 1.0f}}},  // a score equal to it fails
      {0.49f, {{0, 1, -1, 0.5f}, {1, 3, -1, 1.0f}, {2, 0, -1, 1.0f}, {3, 2, -1, 1.0f}}},
  };
  for (const auto& c : cases) {
    matcher_.score_threshold = c.threshold;
    std::vector<cv::DMatch> matches = {cv::DMatch(7, 7, 7.0f)};
    matcher_.match(desc0, keypoints(4), desc1, keypoints(5), cv::Size(720, 1280), matches);
    ASSERT_EQ(matches.size(), c.expected.size()) << c.threshold;
    for (size_t i = 0; i < matches.size(); ++i) {
      EXPECT_EQ(matches[i].queryIdx, c.expected[i].queryIdx);
      EXPECT_EQ(matches[i].trainIdx, c.expected[i].trainIdx);
      EXPECT_EQ(matches[i].imgIdx, -1);
      EXPECT_FLOAT_EQ(matches[i].distance, c.expected[i].distance);
    }
  }
}

TEST_F(LightglueMatcherTest, DescriptorsOfAnotherKindGiveNoMatches) {
  const cv::Mat sift(3, 128, CV_32F, cv::Scalar(1));
  const cv::Mat orb(3, 32, CV_8U, cv::Scalar(1));
  const cv::Mat xfeature = oneHot({0, 1, 2}, {1, 1, 1});
  for (const cv::Mat* other : {&sift, &orb}) {
    std::vector<cv::DMatch> matches = {cv::DMatch(7, 7, 7.0f)};
    matcher_.match(*other, keypoints(3), xfeature, keypoints(3), cv::Size(720, 1280), matches);
    EXPECT_TRUE(matches.empty());
    matcher_.match(xfeature, keypoints(3), *other, keypoints(3), cv::Size(720, 1280), matches);
    EXPECT_TRUE(matches.empty());
  }
  std::vector<cv::DMatch> matches;
  matcher_.match(xfeature, keypoints(2), xfeature, keypoints(3), cv::Size(720, 1280), matches);
  EXPECT_TRUE(matches.empty()) << "descriptor rows must match the keypoints";
}

TEST(LightglueMatcher, NoPublishedNetworkThrows) {
  lindqor::LightglueMatcher matcher;
  std::vector<cv::DMatch> matches;
  EXPECT_EQ(missingText([&] {
              matcher.match(cv::Mat(), {}, cv::Mat(), {}, cv::Size(720, 1280), matches);
            }),
            "Lightglue instance is not initialized");
  EXPECT_EQ(missingText([&] { matcher.getLightglue(); }), "Lightglue instance is not initialized");
}

}  // namespace
