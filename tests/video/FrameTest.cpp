#include <gtest/gtest.h>

#include "TestConfig.h"
#include "video/cpp/src/Frame.h"
#include "video/cpp/src/Utils.h"

namespace Retail {
namespace {

class FrameTest : public testing::Test {
 protected:
  FrameTest() {
    config = test::workingConfig();
    config.withGravity = true;
    EXPECT_EQ(config.verify(), 0);
  }

  StitchConfig config;
  Camera camera{180, 320};
  Pose plane;
};

TEST_F(FrameTest, UpdateAtTheZeroPoseCoversTheWorkingImage) {
  Frame frame(config, false);
  frame.update(Pose{}, camera, plane, std::nullopt);
  const std::vector<cv::Point> rectangle{{0, 0}, {180, 0}, {180, 320}, {0, 320}};
  EXPECT_EQ(frame.center, cv::Point(90, 160));
  EXPECT_EQ(frame.polygon, rectangle);
  EXPECT_EQ(frame.idealPolygon, rectangle);
  ASSERT_TRUE(frame.homography.has_value());
  EXPECT_EQ(*frame.homography, cv::Matx33d::eye());
}

TEST_F(FrameTest, UprightOutlineSharesTheCentreOfARolledFrame) {
  Frame frame(config, false);
  Pose pose;
  pose.mData = {0, 0.1, 0.2, 0.3, -0.2, 0.05};
  frame.update(pose, camera, plane, 0.0);
  const auto& p = frame.polygon;
  const auto& ideal = frame.idealPolygon;
  EXPECT_NE(p[0].y, p[1].y);  // rolled
  EXPECT_EQ(ideal[0].y, ideal[1].y);
  EXPECT_EQ(ideal[0].x, ideal[3].x);
  EXPECT_EQ(ideal[1].x, ideal[2].x);
  // No distance offset in the upright outline: it has the working size.
  EXPECT_EQ(ideal[1].x - ideal[0].x, 180);
  EXPECT_EQ(ideal[3].y - ideal[0].y, 320);
  EXPECT_EQ((ideal[0] + ideal[2]) / 2, frame.center);
}

TEST_F(FrameTest, ResetKeepsBuffers) {
  Frame shot(config, true);
  ASSERT_EQ(shot.image.size(), cv::Size(180, 320));
  ASSERT_EQ(shot.thumbnail.size(), cv::Size(90, 160));
  ASSERT_EQ(shot.descriptors.size(), cv::Size(32, 200));
  shot.image.setTo(cv::Scalar(1, 2, 3));
  const uchar* imageData = shot.image.data;
  const uchar* thumbnailData = shot.thumbnail.data;
  shot.index = 4;
  shot.md5 = "d41d8cd98f00b204e9800998ecf8427e";
  shot.isKeyFrame = true;
  shot.references[&shot] = {{{1, 2}, {3, 4}}};
  shot.update(Pose{}, camera, plane, std::nullopt);
  shot.reset();
  EXPECT_EQ(shot.image.data, imageData);
  EXPECT_EQ(shot.thumbnail.data, thumbnailData);
  EXPECT_EQ(shot.image.at<cv::Vec3b>(5, 5), cv::Vec3b(1, 2, 3));
  EXPECT_EQ(shot.index, -1);
  EXPECT_TRUE(shot.md5.empty());
  EXPECT_FALSE(shot.isKeyFrame);
  EXPECT_TRUE(shot.references.empty());
  EXPECT_TRUE(shot.polygon.empty());
  EXPECT_EQ(shot.center, cv::Point(-1, -1));
  EXPECT_FALSE(shot.homography.has_value());
}

TEST_F(FrameTest, CopyToCarriesTrackingStateButNotShotIdentity) {
  Frame source(config, false);
  source.frameNumber = 12;
  source.keypoints = {{20, 30}};
  source.descriptors.setTo(7);
  source.grayImage.setTo(9);
  source.update(Pose{}, camera, plane, std::nullopt);
  source.isKeyFrame = true;

  Frame target(config, true);
  target.index = 3;
  target.md5 = "abc";
  target.lastImageEcc = 0.9;
  target.keypoints = {{1, 1}, {2, 2}};
  target.descriptors.setTo(5);
  target.references[&source] = {{{1, 2}, {3, 4}}};
  source.copyTo(target, false);
  EXPECT_EQ(target.frameNumber, 12);
  EXPECT_TRUE(target.isKeyFrame);
  EXPECT_EQ(target.polygon, source.polygon);
  EXPECT_EQ(target.grayImage.at<uchar>(0, 0), 9);
  EXPECT_EQ(target.keypoints.size(), 2u);
  EXPECT_EQ(target.descriptors.at<uchar>(0, 0), 5);
  EXPECT_TRUE(target.references.empty());
  EXPECT_EQ(target.index, 3);
  EXPECT_EQ(target.md5, "abc");
  EXPECT_EQ(target.lastImageEcc, 0.9);

  source.copyTo(target, true);
  EXPECT_EQ(target.keypoints, source.keypoints);
  EXPECT_EQ(target.descriptors.at<uchar>(199, 31), 7);
}

}  // namespace
}  // namespace Retail
