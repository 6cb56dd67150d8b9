#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

#include "photo/cpp/JWB/CvUtil.h"

namespace {

using namespace IMS::JWB;

std::string golden(const std::string& name) {
  std::ifstream file(std::filesystem::path(VANTELLE_SOURCE_DIR) / "tests/photo/golden" / name, std::ios::binary);
  EXPECT_TRUE(file) << name;
  std::ostringstream text;
  text << file.rdbuf();
  return text.str();
}

// A shot as the stitching information sees it: a name and its homography onto the shot before.
std::unique_ptr<IMS::PanoFrame> shot(std::string name, const cv::Matx33f& previous_from_shot) {
  const cv::Mat relative(previous_from_shot);
  return std::make_unique<IMS::PanoFrame>(cv::Mat(4, 4, CV_8UC3, cv::Scalar::all(0)), cv::Mat::eye(3, 3, CV_32F),
                                          relative, cv::Mat(), 0, nullptr, 0, std::move(name));
}

TEST(StitchingInfo, MatchesTheGoldenTexts) {
  const auto a = shot("a", cv::Matx33f::eye());
  const auto b = shot("b", {1, 0.1f, -20.5f, 0, 1, 3, 0, 0, 1});
  const auto c = shot("c", {0.95f, 0, 12.25f, 0.01f, 1, 0, 1e-4f, 0, 1});
  EXPECT_EQ(CvUtil::generateStitchingInfo({a.get(), b.get(), c.get()}, 1), golden("stitching_info_three_shots.json"));
  EXPECT_EQ(CvUtil::generateStitchingInfo({}, -1), golden("stitching_info_no_shot.json"));
  EXPECT_EQ(CvUtil::generateStitchingInfo({a.get()}, 0), "");
}

TEST(PointConversions, TruncateTowardZeroAndReplaceTheOutput) {
  std::vector<cv::Point> ints = {{7, 7}};
  CvUtil::convertPoint2fToPoint2i({{1.9f, -1.9f}, {-0.5f, 2.5f}}, ints);
  EXPECT_EQ(ints, (std::vector<cv::Point>{{1, -1}, {0, 2}}));

  std::vector<cv::Point2f> floats = {{7, 7}};
  CvUtil::convertPoint2iToPoint2f({{1, -1}, {0, 2}}, floats);
  EXPECT_EQ(floats, (std::vector<cv::Point2f>{{1, -1}, {0, 2}}));

  cv::Point one(7, 7);
  EXPECT_TRUE(CvUtil::convertVecPoint2fToOnePoint2i({{1.5f, -2.5f}, {9, 9}}, one, 3));
  EXPECT_EQ(one, cv::Point(4, -7));
  EXPECT_FALSE(CvUtil::convertVecPoint2fToOnePoint2i({}, one, 3));
  EXPECT_EQ(one, cv::Point(4, -7));
}

}  // namespace
