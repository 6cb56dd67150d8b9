#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ShelfFrames.h"
#include "TestConfig.h"
#include "video/cpp/src/FeatureMatcher.h"
#include "video/cpp/src/OrbExtractor.h"

namespace Retail {
namespace {

class FeatureMatcherTest : public testing::Test {
 protected:
  FeatureMatcherTest() {
    config = test::workingConfig();
    config.withGravity = true;
    EXPECT_EQ(config.verify(), 0);
  }

  // Gives frame one keypoint at p whose descriptor has its first `bits` bits set.
  void addPoint(Frame& frame, cv::Point2d p, int bits) {
    const int row = static_cast<int>(frame.keypoints.size());
    frame.keypoints.push_back(p);
    cv::Mat descriptor = frame.descriptors.row(row);
    descriptor.setTo(0);
    for (int bit = 0; bit < bits; ++bit) {
      descriptor.at<uchar>(bit / 8) |= static_cast<uchar>(1 << (bit % 8));
    }
  }

  // Extracts features of a grey working image into frame, as tracking does.
  void extract(Frame& frame, const cv::Mat& grey) {
    grey.copyTo(frame.grayImage);
    orb.detect(frame.grayImage, frame.keypoints, frame.descriptors);
    matcher.updateIndsOnMap(frame.keypoints, frame.gridMap);
  }

  StitchConfig config;
  FeatureMatcher matcher{config};
  OrbExtractor orb{200, 1.2f, 2, 20, 7};
};

TEST_F(FeatureMatcherTest, GridKeys) {
  EXPECT_EQ(matcher.getIndexByCoord({25.0, 7.9}), 2);
  EXPECT_EQ(matcher.getIndexByCoord({-0.5, 12.0}), 9999);
  EXPECT_EQ(matcher.getIndexByCoord({179.9, 319.9}), 17 + 31 * 10000);

  std::vector<int> keys{42};
  EXPECT_EQ(matcher.getIndsByCoord({25.0, 7.9}, 1, keys), 9);
  EXPECT_EQ(keys, (std::vector<int>{-9999, -9998, -9997, 1, 2, 3, 10001, 10002, 10003}));
  EXPECT_EQ(matcher.getIndsByCoord({25.0, 7.9}, 3, keys), 49);
  EXPECT_EQ(keys.front(), -1 - 30000);
  EXPECT_EQ(matcher.getIndsByCoord({25.0, 7.9}, 0, keys), 1);
  EXPECT_EQ(matcher.getIndsByCoord({25.0, 7.9}, -1, keys), 0);
  EXPECT_TRUE(keys.empty());

  std::map<int, std::vector<int>> gridMap{{5, {1}}};
  matcher.updateIndsOnMap({{25, 7}, {3, 3}, {21, 9}, {3, 15}}, gridMap);
  EXPECT_EQ(gridMap, (std::map<int, std::vector<int>>{{0, {1}}, {2, {0, 2}}, {10000, {3}}}));
}

TEST_F(FeatureMatcherTest, StrictAndLooseListsByDistance) {
  Frame reference(config, false);
  Frame query(config, false);
  // Query descriptors are all zero bits; a reference point's distance is its set-bit count.
  const struct {
    cv::Point2d query;
    cv::Point2d reference;
    int distance;
  } cases[] = {
      {{50, 50}, {52, 50}, 30},     // both lists
      {{100, 100}, {101, 100}, 31}, // loose only
      {{150, 150}, {150, 151}, 50}, // loose only
      {{50, 200}, {50, 201}, 51},   // neither
  };
  for (const auto& c : cases) {
    addPoint(query, c.query, 0);
    addPoint(reference, c.reference, c.distance);
  }
  addPoint(query, {150, 280}, 0);  // nothing within reach
  addPoint(reference, {150, 305}, 0);
  matcher.updateIndsOnMap(reference.keypoints, reference.gridMap);

  PointPairs strict{{{1, 1}, {1, 1}}}, loose;
  matcher.matchByORB(reference, query, strict, loose, config.gridSearchRadius);
  ASSERT_EQ(strict.size(), 1u);
  EXPECT_EQ(strict[0].query, cv::Point2d(50, 50));
  EXPECT_EQ(strict[0].reference, cv::Point2d(52, 50));
  ASSERT_EQ(loose.size(), 3u);
  EXPECT_EQ(loose[1].reference, cv::Point2d(101, 100));
  EXPECT_EQ(loose[2].reference, cv::Point2d(150, 151));

  EXPECT_THROW(matcher.matchByORB(reference, query, strict, loose, 0.0), cv::Exception);
}

TEST_F(FeatureMatcherTest, EqualDistancesKeepTheFirstInScanOrder) {
  Frame reference(config, false);
  Frame query(config, false);
  addPoint(query, {120, 30}, 0);           // cell (12, 3)
  addPoint(reference, {111, 35}, 10);      // cell (11, 3)
  addPoint(reference, {128, 25}, 10);      // cell (12, 2): scanned first
  addPoint(reference, {127, 26}, 10);      // same cell, later index
  addPoint(reference, {122, 31}, 11);      // nearest, but farther in descriptor space
  matcher.updateIndsOnMap(reference.keypoints, reference.gridMap);
  PointPairs strict, loose;
  matcher.matchByORB(reference, query, strict, loose, config.gridSearchRadius);
  ASSERT_EQ(strict.size(), 1u);
  EXPECT_EQ(strict[0].reference, cv::Point2d(128, 25));
}

TEST_F(FeatureMatcherTest, ExpectedPositionFollowsTheHomography) {
  Frame reference(config, false);
  Frame query(config, false);
  addPoint(query, {20, 280}, 0);
  addPoint(reference, {121, 280}, 0);
  matcher.updateIndsOnMap(reference.keypoints, reference.gridMap);
  PointPairs strict, loose;
  matcher.matchByORB(reference, query, strict, loose, config.gridSearchRadius);
  EXPECT_TRUE(strict.empty());
  matcher.matchByORB(reference, query, strict, loose, config.gridSearchRadius,
                     cv::Matx33d(1, 0, 100, 0, 1, 0, 0, 0, 1));
  ASSERT_EQ(strict.size(), 1u);
  EXPECT_EQ(strict[0].query, cv::Point2d(20, 280));
  EXPECT_EQ(strict[0].reference, cv::Point2d(121, 280));
  // A projection to infinity finds nothing rather than failing.
  matcher.matchByORB(reference, query, strict, loose, config.gridSearchRadius,
                     cv::Matx33d(1, 0, 0, 0, 1, 0, 0, 0, 0));
  EXPECT_TRUE(loose.empty());
}

TEST_F(FeatureMatcherTest, FilterRecoversAnIntegerShiftOfAShelfFrame) {
  // Two windows of one larger view: the query window sits 12 px right and 6 px up of the
  // reference window, so a query point p shows the reference's p + (12, -6). Multiples of 6 px
  // are whole pixels on the second pyramid level too (scale 1.2), so its points shift exactly.
  const cv::Mat wide = test::shelfView(test::shelfPose(), {200, 340});
  Frame reference(config, false);
  Frame query(config, false);
  extract(reference, wide(cv::Rect(4, 12, 180, 320)));
  extract(query, wide(cv::Rect(16, 6, 180, 320)));

  PointPairs strict, loose;
  matcher.matchByORB(reference, query, strict, loose, config.freeSearchRadius);
  const PointPairs& matches = strict.size() > 2u * config.minMatches ? strict : loose;
  ASSERT_GT(matches.size(), 4u);

  PointPairs inliers;
  cv::Matx33d reference_from_query;
  const int count = matcher.filterORB(matches, inliers, reference_from_query,
                                      config.filterIterations, config.ransacThreshold);
  EXPECT_EQ(count, static_cast<int>(inliers.size()));
  EXPECT_GE(count, config.minMatches);
  EXPECT_GT(2 * inliers.size(), matches.size());  // most matches agree with the shift
  for (const PointPair& inlier : inliers) {
    const cv::Vec3d p = reference_from_query * cv::Vec3d(inlier.query.x, inlier.query.y, 1);
    const cv::Point2d projected(p[0] / p[2], p[1] / p[2]);
    EXPECT_LT(cv::norm(projected - (inlier.query + cv::Point2d(12, -6))), 0.5);
  }

  // The generator starts from the same state at every call.
  PointPairs again;
  cv::Matx33d H;
  EXPECT_EQ(matcher.filterORB(matches, again, H, config.filterIterations, config.ransacThreshold), count);
  EXPECT_EQ(H, reference_from_query);
  ASSERT_EQ(again.size(), inliers.size());
  for (std::size_t i = 0; i < again.size(); ++i) {
    EXPECT_EQ(again[i].query, inliers[i].query);
  }
}

TEST_F(FeatureMatcherTest, FilterWithoutAnyModel) {
  // All query points on one line: every sample is degenerate.
  PointPairs matches;
  for (int i = 0; i < 10; ++i) {
    matches.push_back({{10.0 * i, 50}, {10.0 * i + 3, 50}});
  }
  PointPairs inliers{{{1, 1}, {1, 1}}};
  cv::Matx33d H(2, 0, 0, 0, 2, 0, 0, 0, 1);
  EXPECT_EQ(matcher.filterORB(matches, inliers, H, 20, 3.0), 0);
  EXPECT_TRUE(inliers.empty());
  EXPECT_EQ(H, cv::Matx33d(2, 0, 0, 0, 2, 0, 0, 0, 1));

  matches.resize(4);
  EXPECT_THROW(matcher.filterORB(matches, inliers, H, 20, 3.0), cv::Exception);
}

class EccTest : public FeatureMatcherTest {
 protected:
  // A shot slot whose thumbnail is the half-size view of image.
  void shot(Frame& frame, const cv::Mat& image) {
    cv::resize(image, frame.thumbnail, frame.thumbnail.size(), 0, 0, cv::INTER_AREA);
  }
};

TEST_F(EccTest, RecoversASmallKnownHomography) {
  // Two views of the shelf, the second one shifted and turned a little; shelfsim knows the
  // homography between them. ECC refines the thumbnails' input_from_templ from the identity.
  shelfsim::Pose poseB = test::shelfPose(712, 446);
  poseB.roll = 0.01;
  poseB.distance_mm = 490;
  const shelfsim::CameraSpec camera{180, 320, 30.0, 0.0};
  const cv::Matx33d a_from_b = shelfsim::frameBFromFrameA(shelfsim::frameFromScene(camera, poseB),
                                                          shelfsim::frameFromScene(camera, test::shelfPose()));
  const cv::Matx33d half(0.5, 0, 0, 0, 0.5, 0, 0, 0, 1);
  const cv::Matx33d truth = half * a_from_b * half.inv();

  Frame input(config, true);
  Frame templ(config, true);
  shot(input, test::shelfView(test::shelfPose()));
  shot(templ, test::shelfView(poseB));
  std::optional<cv::Matx33d> input_from_templ = cv::Matx33d::eye();
  const double correlation = matcher.matchByECC(input, templ, input_from_templ);
  EXPECT_GT(correlation, 0.9);
  ASSERT_TRUE(input_from_templ.has_value());
  const cv::Matx33d found = *input_from_templ * (1 / (*input_from_templ)(2, 2));
  for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(90, 0), cv::Point2d(90, 160), cv::Point2d(0, 160)}) {
    const cv::Vec3d a = found * cv::Vec3d(corner.x, corner.y, 1);
    const cv::Vec3d b = truth * cv::Vec3d(corner.x, corner.y, 1);
    EXPECT_LT(cv::norm(cv::Point2d(a[0] / a[2], a[1] / a[2]) - cv::Point2d(b[0] / b[2], b[1] / b[2])), 0.5);
  }
}

TEST_F(EccTest, FailsWithAnEmptyHomographyOnFlatOrUnrelatedThumbnails) {
  Frame input(config, true);
  Frame templ(config, true);
  input.thumbnail.setTo(100);
  shot(templ, test::shelfView(test::shelfPose()));
  std::optional<cv::Matx33d> H = cv::Matx33d::eye();
  EXPECT_EQ(matcher.matchByECC(input, templ, H), 0);
  EXPECT_FALSE(H.has_value());

  shot(input, test::shelfView(test::shelfPose(250, 250)));
  H = cv::Matx33d::eye();
  EXPECT_EQ(matcher.matchByECC(input, templ, H), 0);
  EXPECT_FALSE(H.has_value());

  EXPECT_THROW(matcher.matchByECC(input, templ, H), cv::Exception);  // needs a start
}

}  // namespace
}  // namespace Retail
