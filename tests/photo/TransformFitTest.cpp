#include <cmath>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/core.hpp>

#include "photo/cpp/JWB/TransformFit.h"

namespace {

using namespace IMS::JWB;

constexpr double kInf = std::numeric_limits<double>::infinity();
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(TransformChoice, AffineReplacesTheHomographyOnlyAboveFifteenPixelsAndWhenBetter) {
  struct Case {
    double affine, homography;
    bool affine_wins;
  };
  const Case cases[] = {
      {15, 100, false},    // 15 pixels or less never displaces the homography
      {15.01, 100, true},  // above 15 and better
      {20, 20, false},     // a tie keeps the homography
      {20, 19.9, false},
      {20, 20.1, true},
      {16, kInf, true},    // no homography
      {kInf, kInf, false},
      {kNaN, 100, false},  // NaN never chooses the affine candidate
      {20, kNaN, false},
  };
  for (const Case& c : cases) EXPECT_EQ(affineWins(c.affine, c.homography), c.affine_wins) << c.affine << " " << c.homography;
}

std::vector<cv::Point2f> scatter(int n, uint64_t seed) {
  cv::RNG rng(seed);
  std::vector<cv::Point2f> points;
  for (int i = 0; i < n; ++i) points.emplace_back(rng.uniform(0.f, 180.f), rng.uniform(0.f, 320.f));
  return points;
}

TEST(TransformFitting, ThreePairsAreNotEnough) {
  const std::vector<cv::Point2f> src = {{0, 0}, {10, 0}, {0, 10}};
  const std::vector<cv::Point2f> dst = {{20, 0}, {30, 0}, {20, 10}};
  const TransformFit fit = fitAffineOrHomography(src, dst);
  EXPECT_TRUE(fit.dst_from_src.empty());
  EXPECT_TRUE(fit.inliers.empty());
}

TEST(TransformFitting, ExactTranslationIsRecoveredAndTheOutlierFlagged) {
  const std::vector<cv::Point2f> src = scatter(30, 1);
  std::vector<cv::Point2f> dst;
  for (const cv::Point2f& p : src) dst.push_back(p + cv::Point2f(20, 0));
  dst[0] += cv::Point2f(50, 50);
  const TransformFit fit = fitAffineOrHomography(src, dst);
  ASSERT_FALSE(fit.dst_from_src.empty());
  EXPECT_LT(meanTransferError(fit.dst_from_src, {src.begin() + 1, src.end()}, {dst.begin() + 1, dst.end()}), 1e-3);
  ASSERT_EQ(fit.inliers.total(), src.size());
  EXPECT_EQ(fit.inliers.at<uchar>(0), 0);
  EXPECT_EQ(cv::countNonZero(fit.inliers), 29);
}

TEST(TransformFitting, FallsBackToTheAffineFitWhenNoHomographyExists) {
  // Four of five points on one line: no homography, but an affine fit.
  const std::vector<cv::Point2f> src = {{0, 0}, {10, 0}, {20, 0}, {30, 0}, {0, 10}};
  std::vector<cv::Point2f> dst;
  for (const cv::Point2f& p : src) dst.push_back(p + cv::Point2f(5, 5));
  const TransformFit fit = fitAffineOrHomography(src, dst);
  ASSERT_FALSE(fit.dst_from_src.empty());
  const cv::Matx33d H(fit.dst_from_src);
  EXPECT_EQ(H(2, 0), 0);
  EXPECT_EQ(H(2, 1), 0);
  EXPECT_EQ(H(2, 2), 1);
  EXPECT_NEAR(H(0, 2), 5, 1e-6);
  EXPECT_NEAR(H(1, 2), 5, 1e-6);
  EXPECT_EQ(cv::countNonZero(fit.inliers), 5);
}

TEST(TransformFitting, TransferErrorIsTheMeanDistance) {
  const std::vector<cv::Point2f> src = {{0, 0}, {10, 0}};
  const std::vector<cv::Point2f> dst = {{3, 4}, {10, 0}};
  EXPECT_DOUBLE_EQ(meanTransferError(cv::Mat::eye(3, 3, CV_64F), src, dst), 2.5);
  EXPECT_EQ(meanTransferError(cv::Mat(), src, dst), kInf);
}

TEST(TransformFitting, RmsTransferErrorWeighsTheFarthestPairsMost) {
  const std::vector<cv::Point2f> src = {{0, 0}, {10, 0}};
  const std::vector<cv::Point2f> dst = {{3, 4}, {10, 0}};
  EXPECT_DOUBLE_EQ(rmsTransferError(cv::Mat::eye(3, 3, CV_64F), src, dst), std::sqrt(12.5));
  EXPECT_EQ(rmsTransferError(cv::Mat(), src, dst), kInf);
  EXPECT_EQ(rmsTransferError(cv::Mat::eye(3, 3, CV_64F), {}, {}), kInf);
}

TEST(TransformFitting, LeastSquaresAffineRecoversAnAffineMotionAndNeedsThreePairsOffOneLine) {
  const cv::Matx33d truth(1.03, -0.02, 12.5, 0.015, 0.98, -7.25, 0, 0, 1);
  std::vector<cv::Point2f> src = {{0, 0}, {179, 3}, {20, 300}, {150, 280}, {90, 160}}, dst;
  cv::perspectiveTransform(src, dst, cv::Mat(truth));
  const cv::Mat fit = fitAffineLeastSquares(src, dst);
  ASSERT_EQ(fit.type(), CV_32F);
  EXPECT_LT(cv::norm(cv::Mat(truth), cv::Mat_<double>(fit), cv::NORM_INF), 1e-4);
  // With noise, no entry can move without the residuals growing: the least-squares fit.
  cv::RNG rng(5);
  std::vector<cv::Point2f> noisy = dst;
  for (cv::Point2f& p : noisy) p += cv::Point2f(static_cast<float>(rng.gaussian(0.5)), static_cast<float>(rng.gaussian(0.5)));
  const cv::Mat noisy_fit = fitAffineLeastSquares(src, noisy);
  const double rms = rmsTransferError(noisy_fit, src, noisy);
  for (int i = 0; i < 6; ++i) {
    for (const float step : {-1e-3f, 1e-3f}) {
      cv::Mat moved = noisy_fit.clone();
      moved.at<float>(i / 3, i % 3) += step;
      EXPECT_GT(rmsTransferError(moved, src, noisy), rms) << "entry " << i << " moved by " << step;
    }
  }
  // Two pairs, or any number on one line, fix no affine motion.
  EXPECT_TRUE(fitAffineLeastSquares({src[0], src[1]}, {dst[0], dst[1]}).empty());
  const std::vector<cv::Point2f> line = {{0, 0}, {10, 10}, {20, 20}, {30, 30}};
  EXPECT_TRUE(fitAffineLeastSquares(line, line).empty());
}

TEST(TransformFitting, CorrespondencesAreTheInliersTruncatedTowardZero) {
  const std::vector<cv::Point2f> src = {{10.9f, 20.2f}, {1, 1}, {7.5f, -0.5f}};
  const std::vector<cv::Point2f> dst = {{-3.7f, 5.5f}, {2, 2}, {100.99f, 3}};
  const cv::Mat inliers = (cv::Mat_<uchar>(3, 1) << 1, 0, 1);
  EXPECT_EQ(inlierCorrespondences(inliers, src, dst), (std::vector<int>{10, 20, -3, 5, 7, 0, 100, 3}));
  EXPECT_TRUE(inlierCorrespondences(cv::Mat(), src, dst).empty());
}

TEST(TransformFitting, RefitsToThePairsWithinTheBandOnly) {
  const cv::Matx33d truth(1.02, 0.01, 30, -0.01, 0.99, -12, 1e-4, -5e-5, 1);
  cv::RNG rng(3);
  std::vector<cv::Point2f> src, dst, mapped;
  for (int i = 0; i < 60; ++i) src.emplace_back(rng.uniform(0.f, 179.f), rng.uniform(0.f, 319.f));
  cv::perspectiveTransform(src, mapped, cv::Mat(truth));
  for (size_t i = 0; i < src.size(); ++i) dst.push_back(mapped[i] + (i % 6 == 0 ? cv::Point2f(25, -18) : cv::Point2f()));
  // A start two pixels off: the band holds the true pairs, not the ten that are 30 pixels out.
  cv::Mat start = cv::Mat(truth).clone();
  start.at<double>(0, 2) += 2;
  const cv::Mat given = start.clone();
  const cv::Matx33d refit(refitWithin(start, src, dst, 3.0, 2));
  EXPECT_EQ(cv::norm(start, given, cv::NORM_INF), 0) << "the start is the caller's: a refit leaves it as it was";
  for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(179, 319)}) {
    const cv::Vec3d a = refit * cv::Vec3d(corner.x, corner.y, 1), b = truth * cv::Vec3d(corner.x, corner.y, 1);
    EXPECT_NEAR(a[0] / a[2], b[0] / b[2], 1e-3) << corner;
    EXPECT_NEAR(a[1] / a[2], b[1] / b[2], 1e-3) << corner;
  }
  // Fewer than eight pairs in the band leave the start as it was.
  const cv::Mat unchanged = refitWithin(start, std::vector<cv::Point2f>(src.begin(), src.begin() + 7),
                                        std::vector<cv::Point2f>(dst.begin(), dst.begin() + 7), 3.0, 2);
  EXPECT_EQ(cv::norm(unchanged, start, cv::NORM_INF), 0);
}

// A caller that names the pairs its fit already rests on spares the refit that would only repeat it:
// cv::findHomography leaves a RANSAC fit refined by least squares on exactly the inliers it flags, so
// the result must be the one the refits give. Pairs scattered by matching noise, with a passer-by
// and with pairs near the band's edge, where the refits take pairs the sample left out.
TEST(TransformFitting, AFitOnTheInliersItFlagsRefitsAsTheRefitsDo) {
  const cv::Matx33d truth(1.01, 0.02, -25, -0.01, 0.98, 4, 5e-5, 2e-5, 1);
  // Matching noise, and that of every seventh pair: without pairs near the band's edge, the band
  // takes the inliers as they are; with them, it takes others on the refined fit.
  struct Case {
    uint64_t seed;
    float noise, edge_noise;
  };
  const Case cases[] = {{1, 0.1f, 0.1f}, {2, 0.1f, 0.1f}, {3, 0.1f, 0.1f}, {4, 0.1f, 0.1f},
                        {5, 0.5f, 1.2f}, {6, 0.5f, 1.2f}, {7, 0.5f, 1.2f}, {8, 0.5f, 1.2f}};
  for (const auto& [seed, matching_noise, edge_noise] : cases) {
    cv::RNG rng(seed);
    const std::vector<cv::Point2f> src = scatter(40 + static_cast<int>(seed) * 30, seed);
    std::vector<cv::Point2f> dst;
    cv::perspectiveTransform(src, dst, cv::Mat(truth));
    for (size_t i = 0; i < dst.size(); ++i) {
      const float noise = i % 7 == 0 ? edge_noise : matching_noise;
      dst[i] += cv::Point2f(rng.gaussian(noise), rng.gaussian(noise)) + (i % 9 == 0 ? cv::Point2f(6, 2) : cv::Point2f());
    }
    cv::Mat inliers, fit;
    const cv::Mat ransac = cv::findHomography(src, dst, cv::RANSAC, 1.5, inliers, 200, 0.9999);
    ASSERT_FALSE(ransac.empty()) << seed;
    std::vector<cv::Point2f> kept_src, kept_dst;
    std::vector<size_t> fitted;
    for (size_t i = 0; i < src.size(); ++i) {
      if (inliers.at<uchar>(static_cast<int>(i)) == 0) continue;
      kept_src.push_back(src[i]);
      kept_dst.push_back(dst[i]);
      fitted.push_back(i);
    }
    EXPECT_EQ(cv::norm(cv::findHomography(kept_src, kept_dst, 0), ransac, cv::NORM_INF), 0) << seed;
    ransac.convertTo(fit, CV_32F);
    EXPECT_EQ(cv::norm(refitWithin(fit, src, dst, 1.5, 2, fitted), refitWithin(fit, src, dst, 1.5, 2), cv::NORM_INF), 0)
        << seed;
  }
}

}  // namespace
