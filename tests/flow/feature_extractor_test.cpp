#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/feature_extractor.h"
#include "shelf_keyframes.h"

namespace {

namespace fs = std::filesystem;

class PreProcessImage : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = fs::temp_directory_path() /
           ("flow_preprocess_" + std::to_string(::testing::UnitTest::GetInstance()->random_seed()));
    fs::create_directories(dir_);
    extractor_.setImgSize(360, 640, false);
  }
  void TearDown() override { fs::remove_all(dir_); }

  std::string path(const char* name) const { return (dir_ / name).string(); }
  static cv::Size fileSize(const std::string& path) { return cv::imread(path).size(); }

  fs::path dir_;
  lindqor::FeatureExtractor extractor_;
};

TEST_F(PreProcessImage, WritesUprightFilesAndScalesToFeatureSize) {
  cv::Mat frame;  // as the camera delivers it: landscape, the upright view turned counter-clockwise
  cv::rotate(flowtest::shelfKeyframes().previous, frame, cv::ROTATE_90_COUNTERCLOCKWISE);
  const cv::Mat prepared = extractor_.preProcessImage(frame, path("k.jpg"), path("k_c.jpg"), true);

  EXPECT_TRUE(frame.empty());
  EXPECT_EQ(prepared.size(), cv::Size(360, 640));
  EXPECT_EQ(prepared.type(), CV_8UC3);
  EXPECT_EQ(fileSize(path("k.jpg")), cv::Size(720, 1280));
  EXPECT_EQ(fileSize(path("k_c.jpg")), cv::Size(72, 128));
  // Turned upright again, the written file shows the upright view (up to JPEG loss).
  cv::Mat difference;
  cv::absdiff(cv::imread(path("k.jpg")), flowtest::shelfKeyframes().previous, difference);
  EXPECT_LT(cv::mean(difference)[0], 6.0);
}

TEST_F(PreProcessImage, ReducedSizeTruncatesAndEmptyPathsAreSkipped) {
  cv::Mat frame(1280, 1281, CV_8UC3, cv::Scalar(1, 2, 3));
  extractor_.setImgSize(100, 50, true);
  const cv::Mat prepared = extractor_.preProcessImage(frame, "", path("c.jpg"), false);
  EXPECT_EQ(prepared.size(), cv::Size(100, 50));
  EXPECT_EQ(prepared.type(), CV_8UC1);
  EXPECT_EQ(fileSize(path("c.jpg")), cv::Size(128, 128));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);

  cv::Mat tiny(5, 5, CV_8UC3, cv::Scalar::all(9));  // a tenth of it is no image
  EXPECT_EQ(extractor_.preProcessImage(tiny, path("t.jpg"), path("t_c.jpg"), false).size(),
            cv::Size(100, 50));
  EXPECT_TRUE(fs::exists(path("t.jpg")));
  EXPECT_FALSE(fs::exists(path("t_c.jpg")));
}

TEST_F(PreProcessImage, EmptyImageWritesNothing) {
  cv::Mat empty;
  EXPECT_TRUE(extractor_.preProcessImage(empty, path("e.jpg"), path("e_c.jpg"), true).empty());
  EXPECT_TRUE(fs::is_empty(dir_));
}

TEST_F(PreProcessImage, UnwritablePathIsIgnored) {
  cv::Mat frame(64, 64, CV_8UC3, cv::Scalar::all(9));
  EXPECT_EQ(extractor_.preProcessImage(frame, "/nonexistent/k.jpg", "/nonexistent/k.unknown", false).size(),
            cv::Size(360, 640));
}

TEST(FeatureExtractor, BaseFindsOrbFeatures) {
  lindqor::FeatureExtractor extractor;
  cv::Mat image;
  cv::resize(flowtest::shelfKeyframes().previous, image, cv::Size(360, 640), 0, 0, cv::INTER_AREA);
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  extractor.detectAndCompute(image, keypoints, descriptors);
  EXPECT_GT(keypoints.size(), 100u);
  EXPECT_LE(keypoints.size(), 500u);
  EXPECT_EQ(descriptors.rows, static_cast<int>(keypoints.size()));
  EXPECT_EQ(descriptors.cols, 32);
  EXPECT_EQ(extractor.getXFeature(), nullptr);
}

}  // namespace
