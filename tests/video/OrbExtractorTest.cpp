#include <filesystem>
#include <fstream>
#include <sstream>

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "ShelfFrames.h"
#include "TestImages.h"
#include "video/cpp/src/OrbExtractor.h"

namespace Retail {
namespace {

// The engine's extractor settings.
OrbExtractor engineExtractor() { return OrbExtractor(200, 1.2f, 2, 20, 7); }

cv::KeyPoint key(float x, float y, float response) { return cv::KeyPoint(x, y, 7.f, -1, response); }

std::vector<cv::Point2f> positions(const std::vector<cv::KeyPoint>& keys) {
  std::vector<cv::Point2f> result;
  for (const cv::KeyPoint& k : keys) {
    result.push_back(k.pt);
  }
  return result;
}

TEST(OrbExtractor, TablesForEngineSettings) {
  const OrbExtractor orb = engineExtractor();
  EXPECT_EQ(orb.featuresPerLevel, (std::vector<int>{109, 91}));
  EXPECT_EQ(orb.umax, (std::vector<int>{15, 15, 15, 15, 14, 14, 14, 13, 13, 12, 11, 10, 9, 8, 6, 3}));
  ASSERT_EQ(orb.pattern.size(), 512u);
  EXPECT_EQ(std::vector<cv::Point>(orb.pattern.begin(), orb.pattern.begin() + 6),
            (std::vector<cv::Point>{{8, -3}, {9, 5}, {4, 2}, {7, -12}, {-11, 9}, {-8, 2}}));
}

TEST(OrbExtractor, PyramidLevelSizes) {
  OrbExtractor orb = engineExtractor();
  orb.ComputePyramid(cv::Mat(320, 180, CV_8UC1, cv::Scalar(0)));
  EXPECT_EQ(orb.pyramid[0].size(), cv::Size(180, 320));
  EXPECT_EQ(orb.pyramid[1].size(), cv::Size(150, 267));
}

TEST(OrbExtractor, DistributeOctTreeListsChildrenFrontFirst) {
  const OrbExtractor orb = engineExtractor();
  // One key per quarter of a square box; the first split meets the budget.
  const std::vector<cv::KeyPoint> quarters{key(10, 10, 1), key(60, 10, 2), key(10, 60, 3), key(60, 60, 4)};
  std::vector<cv::KeyPoint> result;
  orb.DistributeOctTree(quarters, result, 0, 100, 0, 100, 4);
  EXPECT_EQ(positions(result), (std::vector<cv::Point2f>{{60, 60}, {10, 60}, {60, 10}, {10, 10}}));

  // A pass is never stopped half way: a budget of 3 still gets all four quarters.
  orb.DistributeOctTree(quarters, result, 0, 100, 0, 100, 3);
  EXPECT_EQ(result.size(), 4u);

  // A node that keeps two keys contributes its strongest.
  const std::vector<cv::KeyPoint> crowded{key(10, 10, 1), key(30, 30, 5), key(60, 60, 2)};
  orb.DistributeOctTree(crowded, result, 0, 100, 0, 100, 2);
  EXPECT_EQ(positions(result), (std::vector<cv::Point2f>{{60, 60}, {30, 30}}));
}

TEST(OrbExtractor, DistributeOctTreeSplitsTheLaterOfEquallyCrowdedNodesFirst) {
  const OrbExtractor orb = engineExtractor();
  // Top quarters hold two keys each, bottom quarters one: after the first split 4 nodes exist and
  // one more split reaches the budget of 5. The top-right node, listed after the top-left one among
  // equal counts, is split.
  const std::vector<cv::KeyPoint> keys{key(10, 10, 1), key(30, 30, 2), key(60, 10, 3),
                                       key(80, 30, 4), key(10, 60, 5), key(60, 60, 6)};
  std::vector<cv::KeyPoint> result;
  orb.DistributeOctTree(keys, result, 0, 100, 0, 100, 5);
  EXPECT_EQ(positions(result),
            (std::vector<cv::Point2f>{{80, 30}, {60, 10}, {60, 60}, {10, 60}, {30, 30}}));
}

TEST(OrbExtractor, ShelfFrameGivesTheBudgetInsideTheBorder) {
  OrbExtractor orb = engineExtractor();
  const cv::Mat image = test::shelfView(test::shelfPose());
  std::vector<cv::Point2d> points;
  cv::Mat descriptors(200, 32, CV_8UC1, cv::Scalar(0xAB));
  orb.detect(image, points, descriptors);
  EXPECT_EQ(points.size(), 200u);
  for (const cv::Point2d& p : points) {
    // 19 px inside level 0, or inside level 1 scaled back up.
    EXPECT_GE(p.x, 19);
    EXPECT_GE(p.y, 19);
    EXPECT_LE(p.x, 180 - 20);
    EXPECT_LE(p.y, 320 - 20);
  }
  // Every row belongs to a point: none keeps the fill pattern.
  for (int row = 0; row < descriptors.rows; ++row) {
    EXPECT_NE(cv::countNonZero(descriptors.row(row) != 0xAB), 0) << row;
  }

  std::vector<cv::Point2d> again;
  cv::Mat descriptorsAgain(200, 32, CV_8UC1);
  orb.detect(image, again, descriptorsAgain);
  EXPECT_EQ(again, points);
  EXPECT_EQ(cv::norm(descriptors, descriptorsAgain, cv::NORM_INF), 0);
}

TEST(OrbExtractor, SparseTextureLeavesTrailingRowsUntouched) {
  OrbExtractor orb = engineExtractor();
  const cv::Mat image = test::texturedImage({180, 320}, 3, 12);
  std::vector<cv::Point2d> points;
  cv::Mat descriptors(200, 32, CV_8UC1, cv::Scalar(0xAB));
  orb.detect(image, points, descriptors);
  ASSERT_GT(points.size(), 0u);
  ASSERT_LT(points.size(), 200u);
  EXPECT_EQ(cv::countNonZero(descriptors.rowRange(static_cast<int>(points.size()), 200) != 0xAB), 0);
}

TEST(OrbExtractor, FlatImageGivesNoPoints) {
  OrbExtractor orb = engineExtractor();
  std::vector<cv::Point2d> points{{1, 2}};
  cv::Mat descriptors(200, 32, CV_8UC1, cv::Scalar(0xAB));
  orb.detect(cv::Mat(320, 180, CV_8UC1, cv::Scalar(90)), points, descriptors);
  EXPECT_TRUE(points.empty());
  EXPECT_EQ(cv::countNonZero(descriptors != 0xAB), 0);
}

TEST(OrbExtractor, LowContrastCellsFallBackToTheLowThreshold) {
  OrbExtractor orb = engineExtractor();
  cv::Mat image(320, 180, CV_8UC1, cv::Scalar(100));
  for (int y = 30; y < 290; y += 40) {
    for (int x = 30; x < 150; x += 40) {
      cv::rectangle(image, cv::Rect(x, y, 15, 15), cv::Scalar(112), cv::FILLED);
    }
  }
  std::vector<cv::KeyPoint> strong;
  cv::FAST(image, strong, 20, true);
  ASSERT_TRUE(strong.empty());
  std::vector<cv::Point2d> points;
  orb.detect(image, points, cv::noArray());
  EXPECT_GT(points.size(), 10u);
}

// The pattern as published, read from the reference data beside the repository.
std::vector<cv::Point> publishedPattern() {
  std::ifstream in(std::filesystem::path(VANTELLE_SHARED_DATA_DIR) / "orb_bit_pattern_31.txt");
  std::vector<cv::Point> pattern;
  std::string line;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') {
      continue;
    }
    std::istringstream values(line);
    int x1, y1, x2, y2;
    values >> x1 >> y1 >> x2 >> y2;
    pattern.emplace_back(x1, y1);
    pattern.emplace_back(x2, y2);
  }
  return pattern;
}

TEST(OrbExtractor, DescriptorMatchesAHandComputedOne) {
  const std::vector<cv::Point> pattern = publishedPattern();
  if (pattern.empty()) {
    GTEST_SKIP() << "reference data folder absent";
  }
  ASSERT_EQ(pattern.size(), 512u);
  OrbExtractor orb = engineExtractor();
  const cv::Mat image = test::shelfView(test::shelfPose(400, 300));
  std::vector<cv::Point2d> points;
  cv::Mat descriptors(200, 32, CV_8UC1);
  orb.detect(image, points, descriptors);
  ASSERT_FALSE(points.empty());

  // Point 0 lies on level 0: its position is a pixel of the image itself.
  const int xc = cvRound(points[0].x);
  const int yc = cvRound(points[0].y);
  const int umax[16] = {15, 15, 15, 15, 14, 14, 14, 13, 13, 12, 11, 10, 9, 8, 6, 3};
  int m01 = 0, m10 = 0;
  for (int v = -15; v <= 15; ++v) {
    for (int u = -umax[std::abs(v)]; u <= umax[std::abs(v)]; ++u) {
      const int value = image.at<uchar>(yc + v, xc + u);
      m10 += u * value;
      m01 += v * value;
    }
  }
  const float angle = cv::fastAtan2(static_cast<float>(m01), static_cast<float>(m10)) * 0.017453292f;
  const float s = std::sin(angle), c = std::cos(angle);
  cv::Mat blurred;
  cv::GaussianBlur(image, blurred, cv::Size(7, 7), 2, 2, cv::BORDER_REFLECT_101);
  const auto sample = [&](const cv::Point& q) {
    return blurred.at<uchar>(cvRound(yc + q.x * s + q.y * c), cvRound(xc + q.x * c - q.y * s));
  };
  cv::Mat expected(1, 32, CV_8UC1, cv::Scalar(0));
  for (int bit = 0; bit < 256; ++bit) {
    if (sample(pattern[2 * bit]) < sample(pattern[2 * bit + 1])) {
      expected.at<uchar>(bit / 8) |= static_cast<uchar>(1 << (bit % 8));
    }
  }
  EXPECT_EQ(cv::norm(descriptors.row(0), expected, cv::NORM_HAMMING), 0);
}

TEST(OrbExtractor, DescriptorsSurviveAQuarterTurn) {
  // Steering by the patch orientation makes a point's descriptor follow the image's rotation.
  OrbExtractor orb = engineExtractor();
  const cv::Mat image = test::shelfView(test::shelfPose());
  cv::Mat turned;
  cv::rotate(image, turned, cv::ROTATE_90_CLOCKWISE);
  std::vector<cv::Point2d> points, turnedPoints;
  cv::Mat descriptors(200, 32, CV_8UC1), turnedDescriptors(200, 32, CV_8UC1);
  orb.detect(image, points, descriptors);
  orb.detect(turned, turnedPoints, turnedDescriptors);

  std::vector<double> distances;
  for (std::size_t i = 0; i < points.size(); ++i) {
    const cv::Point2d expected(image.rows - 1 - points[i].y, points[i].x);
    for (std::size_t j = 0; j < turnedPoints.size(); ++j) {
      if (cv::norm(turnedPoints[j] - expected) < 0.01) {
        distances.push_back(cv::norm(descriptors.row(static_cast<int>(i)),
                                     turnedDescriptors.row(static_cast<int>(j)), cv::NORM_HAMMING));
      }
    }
  }
  ASSERT_GE(distances.size(), 20u);
  std::sort(distances.begin(), distances.end());
  EXPECT_LE(distances[distances.size() / 2], 10);  // unrelated descriptors differ in about 128 bits
}

TEST(OrbExtractor, PreconditionsStopWithTheirCondition) {
  OrbExtractor orb = engineExtractor();
  std::vector<cv::Point2d> points;
  EXPECT_THROW(orb.detect(cv::Mat(320, 180, CV_8UC3), points, cv::noArray()), cv::Exception);
  EXPECT_THROW(orb.detect(cv::Mat(), points, cv::noArray()), cv::Exception);
  EXPECT_THROW(orb.detect(cv::Mat(160, 90, CV_8UC1, cv::Scalar(0)), points, cv::noArray()), cv::Exception);
  cv::Mat tooFewRows(10, 32, CV_8UC1);
  EXPECT_THROW(orb.detect(test::shelfView(test::shelfPose()), points, tooFewRows), cv::Exception);
}

TEST(OrbExtractor, SupportedSizes) {
  EXPECT_TRUE(OrbExtractor::supportsSize({180, 320}, 1.2f, 2));
  EXPECT_TRUE(OrbExtractor::supportsSize({240, 320}, 1.2f, 2));
  EXPECT_FALSE(OrbExtractor::supportsSize({90, 160}, 1.2f, 2));   // too narrow for one node
  EXPECT_FALSE(OrbExtractor::supportsSize({73, 73}, 1.2f, 2));    // level 1 under 62 px
  EXPECT_TRUE(OrbExtractor::supportsSize({74, 74}, 1.2f, 2));
  EXPECT_FALSE(OrbExtractor::supportsSize({813, 813}, 1.2f, 1));  // last cell starts too late
  EXPECT_TRUE(OrbExtractor::supportsSize({812, 812}, 1.2f, 1));
  EXPECT_FALSE(OrbExtractor::supportsSize({180, 320}, 1.2f, 0));
}

}  // namespace
}  // namespace Retail
