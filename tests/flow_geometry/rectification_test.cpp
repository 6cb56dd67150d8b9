#include "flow/src/stitch/rectification.h"

#include "geometry_test_support.h"

namespace lindqor::test {
namespace {

const std::vector<cv::Point2f> kCorners = cornersOf(640, 480);

std::vector<cv::Mat> row(const cv::Mat& pano_from_row, int count, float step) {
  std::vector<cv::Mat> Hs;
  for (int i = 0; i < count; ++i) Hs.push_back(pano_from_row * shift(step * float(i), 0));
  return Hs;
}

void expectClose(const std::vector<cv::Mat>& actual, const std::vector<cv::Mat>& expected,
                 double tolerance) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_LE(maxDifference(actual[i], expected[i]), tolerance) << "entry " << i;
  }
}

TEST(Rectification, SingleKeyframeIsLeftAloneWithTheTwoFunctionsReportingDifferently) {
  const std::vector<cv::Mat> before{shift(3, 5)};
  std::vector<cv::Mat> Hs = cloned(before);
  EXPECT_EQ(rectifyHorizontally(Hs, kCorners), 0);
  EXPECT_TRUE(identical(Hs, before));
  EXPECT_EQ(rectifyVertically(Hs, kCorners), -1);
  EXPECT_TRUE(identical(Hs, before));
}

TEST(Rectification, RectangularOutlineGetsTheIdentityCorrection) {
  const std::vector<cv::Mat> before = row(identity(), 3, 320);
  std::vector<cv::Mat> Hs = cloned(before);
  EXPECT_EQ(rectifyHorizontally(Hs, kCorners), 0);
  expectClose(Hs, before, 1e-4);
  EXPECT_EQ(rectifyVertically(Hs, kCorners), 0);
  expectClose(Hs, before, 1e-4);
}

// A shelf filmed at an angle: one perspective view of a row of five keyframes,
// so the outline is a quadrilateral with no side parallel to an axis.
TEST(Rectification, SkewedShelfOutlineBecomesAxisAligned) {
  const cv::Mat oblique = homography(1, 0.125f, 40, 0.0625f, 1, 24, 0.0001f, 0.00005f, 1);
  std::vector<cv::Mat> Hs = row(oblique, 5, 320);
  const auto outline = [&] {
    return std::array{project(Hs.front(), {0, 0}), project(Hs.back(), {640, 0}),
                      project(Hs.back(), {640, 480}), project(Hs.front(), {0, 480})};
  };
  const auto before = outline();
  ASSERT_GT(std::abs(before[0].x - before[3].x), 50);
  ASSERT_GT(std::abs(before[0].y - before[1].y), 50);

  ASSERT_EQ(rectifyHorizontally(Hs, kCorners), 0);
  ASSERT_EQ(rectifyVertically(Hs, kCorners), 0);

  const auto [topLeft, topRight, bottomRight, bottomLeft] = outline();
  EXPECT_NEAR(topLeft.x, bottomLeft.x, 0.05);
  EXPECT_NEAR(topRight.x, bottomRight.x, 0.05);
  EXPECT_NEAR(topLeft.y, topRight.y, 0.05);
  EXPECT_NEAR(bottomLeft.y, bottomRight.y, 0.05);
  EXPECT_GT(topRight.x - topLeft.x, 1000);
  EXPECT_GT(bottomLeft.y - topLeft.y, 200);
}

TEST(Rectification, HorizontalIgnoresAKeyframeWhoseCornersCollapse) {
  // The collapsed keyframe sits left of the outline: counted, it would tilt the left edge.
  const cv::Mat collapsed = homography(0, 0, -100, 0, 0, 240);
  std::vector<cv::Mat> Hs{identity(), shift(320, 0), collapsed};
  EXPECT_EQ(rectifyHorizontally(Hs, kCorners), 0);
  expectClose(Hs, {identity(), shift(320, 0), collapsed}, 1e-4);
}

TEST(Rectification, UnusableInputFailsAndKeepsTheList) {
  const cv::Mat collapsed = homography(0, 0, 5, 0, 0, 5);
  const std::vector<std::vector<cv::Mat>> lists{
      {}, {identity(), cv::Mat::eye(3, 3, CV_64F)}, {collapsed, collapsed}};
  for (const auto& before : lists) {
    std::vector<cv::Mat> Hs = cloned(before);
    EXPECT_EQ(rectifyHorizontally(Hs, kCorners), -1);
    EXPECT_TRUE(identical(Hs, before));
  }
  for (const auto& before : {lists[0], lists[1]}) {
    std::vector<cv::Mat> Hs = cloned(before);
    EXPECT_EQ(rectifyVertically(Hs, kCorners), -1);
    EXPECT_TRUE(identical(Hs, before));
  }
  std::vector<cv::Mat> Hs = row(identity(), 2, 320);
  EXPECT_EQ(rectifyHorizontally(Hs, {{0, 0}}), -1);
  EXPECT_EQ(rectifyVertically(Hs, {{0, 0}}), -1);
}

}  // namespace
}  // namespace lindqor::test
