#include "flow/src/stitch/homography_refinement.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "geometry_test_support.h"

namespace lindqor::test {
namespace {

// Smooth blobs: the correlation surface of such an image is wide enough for a
// few pixels of misalignment to be pulled back within ten iterations.
cv::Mat blobTexture(std::uint64_t seed, cv::Size size) {
  cv::RNG rng(seed);
  cv::Mat image(size, CV_8UC1, cv::Scalar(128));
  for (int i = 0; i < 60; ++i) {
    const cv::Point centre(rng.uniform(0, size.width), rng.uniform(0, size.height));
    cv::circle(image, centre, rng.uniform(6, 24), cv::Scalar(rng.uniform(0, 256)), cv::FILLED);
  }
  cv::GaussianBlur(image, image, cv::Size(0, 0), 3);
  return image;
}

double maxCornerError(const cv::Mat& H, const cv::Mat& truth, cv::Size size) {
  double error = 0;
  for (const cv::Point2f& c : cornersOf(float(size.width), float(size.height))) {
    error = std::max(error, cv::norm(project(H, c) - project(truth, c)));
  }
  return error;
}

class RefineHomographyECCTest : public ScratchFolderTest {
 protected:
  const cv::Size size_{320, 240};
  // image1(image1_from_image0 x) = image0(x).
  const cv::Mat image1_from_image0 = homography(1.0f, 0.03125f, 6, -0.015625f, 1.0f, -4);

  void SetUp() override {
    ScratchFolderTest::SetUp();
    const cv::Mat image0 = blobTexture(7, size_);
    cv::Mat image1;
    cv::warpPerspective(image0, image1, image1_from_image0, size_, cv::INTER_LINEAR,
                        cv::BORDER_REFLECT);
    ASSERT_TRUE(cv::imwrite(path("image0.png"), image0));
    ASSERT_TRUE(cv::imwrite(path("image1.png"), image1));
    ASSERT_TRUE(cv::imwrite(path("unrelated.png"), blobTexture(8, size_)));
  }
};

TEST_F(RefineHomographyECCTest, PullsAPerturbedHomographyBackToTheTruth) {
  cv::Mat H = shift(3, -2) * image1_from_image0;
  ASSERT_GT(maxCornerError(H, image1_from_image0, size_), 3.0);
  EXPECT_EQ(refineHomographyECC(path("image0.png"), path("image1.png"), H), 0);
  EXPECT_EQ(H.type(), CV_32F);
  EXPECT_LT(maxCornerError(H, image1_from_image0, size_), 0.5);
}

TEST_F(RefineHomographyECCTest, LeavesTheHomographyForUnrelatedOrUnreadableImages) {
  const cv::Mat start = shift(3, -2) * image1_from_image0;
  for (const auto& [path0, path1] : {std::pair{path("image0.png"), path("unrelated.png")},
                                     std::pair{path("image0.png"), path("missing.png")},
                                     std::pair{path("missing.png"), path("image1.png")}}) {
    SCOPED_TRACE(path1);
    cv::Mat H = start.clone();
    EXPECT_EQ(refineHomographyECC(path0, path1, H), 0);
    EXPECT_EQ(maxDifference(H, start), 0);
  }
}

TEST_F(RefineHomographyECCTest, LeavesAMatrixThatIsNotThreeByThree) {
  cv::Mat H;
  EXPECT_EQ(refineHomographyECC(path("image0.png"), path("image1.png"), H), 0);
  EXPECT_TRUE(H.empty());
}

}  // namespace
}  // namespace lindqor::test
