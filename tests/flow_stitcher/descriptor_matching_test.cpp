// The nearest two descriptors against OpenCV's brute-force matcher: the same pairs and distances,
// ties included, for SIFT-like rows of whole numbers and for rows it hands to OpenCV.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/features2d.hpp>

#include "flow/src/stitch/descriptor_matching.h"

namespace lindqor {
namespace {

std::vector<std::vector<cv::DMatch>> opencvNearestTwo(const cv::Mat& query, const cv::Mat& train) {
  std::vector<std::vector<cv::DMatch>> matches;
  cv::BFMatcher(cv::NORM_L2).knnMatch(query, train, matches, 2);
  return matches;
}

void expectSameMatches(const std::vector<std::vector<cv::DMatch>>& ours,
                       const std::vector<std::vector<cv::DMatch>>& theirs) {
  ASSERT_EQ(ours.size(), theirs.size());
  for (size_t q = 0; q < ours.size(); ++q) {
    ASSERT_EQ(ours[q].size(), theirs[q].size()) << "query " << q;
    for (size_t k = 0; k < ours[q].size(); ++k) {
      EXPECT_EQ(ours[q][k].queryIdx, theirs[q][k].queryIdx) << "query " << q << ", neighbour " << k;
      EXPECT_EQ(ours[q][k].trainIdx, theirs[q][k].trainIdx) << "query " << q << ", neighbour " << k;
      EXPECT_EQ(ours[q][k].imgIdx, theirs[q][k].imgIdx) << "query " << q << ", neighbour " << k;
      EXPECT_EQ(ours[q][k].distance, theirs[q][k].distance) << "query " << q << ", neighbour " << k;
    }
  }
}

// `rows` x `cols` whole numbers from 0 to `top`, as float.
cv::Mat wholeNumbers(int rows, int cols, int top, uint64_t seed) {
  cv::Mat values(rows, cols, CV_32S);
  cv::RNG(seed).fill(values, cv::RNG::UNIFORM, 0, top + 1);
  cv::Mat descriptors;
  values.convertTo(descriptors, CV_32F);
  return descriptors;
}

struct MatchCase {
  const char* what;
  cv::Mat query;
  cv::Mat train;
};

TEST(NearestTwo, FindsWhatOpenCVsBruteForceFinds) {
  const cv::Mat sift_like = wholeNumbers(300, 128, 255, 1);
  // Rows repeated and rows at equal distances from a query: the earlier row comes first.
  cv::Mat repeated;
  cv::vconcat(std::vector<cv::Mat>{sift_like.rowRange(0, 50), sift_like.rowRange(0, 50), sift_like.rowRange(20, 30)},
              repeated);
  cv::Mat coarse = wholeNumbers(200, 128, 2, 3);  // few values: many equal distances
  cv::Mat fractions = wholeNumbers(120, 128, 255, 4) * 0.5;
  cv::Mat too_large = wholeNumbers(120, 128, 255, 5);
  too_large.at<float>(7, 3) = 256.0f;
  const MatchCase cases[] = {
      {"SIFT-like rows", wholeNumbers(200, 128, 255, 2), sift_like},
      {"repeated train rows", sift_like.rowRange(0, 60), repeated},
      {"many equal distances", coarse.rowRange(0, 100), coarse.rowRange(100, 200)},
      {"rows of odd width", wholeNumbers(50, 37, 255, 6), wholeNumbers(70, 37, 255, 7)},
      {"one train row", wholeNumbers(20, 128, 255, 8), wholeNumbers(1, 128, 255, 9)},
      {"fractions, handed to OpenCV", fractions.rowRange(0, 40), fractions.rowRange(40, 120)},
      {"a value over 255, handed to OpenCV", too_large.rowRange(0, 40), too_large.rowRange(40, 120)},
  };
  for (const MatchCase& c : cases) {
    SCOPED_TRACE(c.what);
    expectSameMatches(nearestTwo(c.query, c.train), opencvNearestTwo(c.query, c.train));
  }
}

}  // namespace
}  // namespace lindqor
