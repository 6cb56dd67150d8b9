#include "flow/src/stitch/homography_chaining.h"

#include "geometry_test_support.h"

namespace lindqor::test {
namespace {

const std::vector<cv::Point2f> kCorners = cornersOf(640, 480);

void expectListsEqual(const std::vector<cv::Mat>& actual, const std::vector<cv::Mat>& expected,
                      double tolerance = 0) {
  ASSERT_EQ(actual.size(), expected.size());
  for (std::size_t i = 0; i < actual.size(); ++i) {
    EXPECT_EQ(actual[i].type(), CV_32F) << "entry " << i;
    EXPECT_LE(maxDifference(actual[i], expected[i]), tolerance) << "entry " << i;
  }
}

// Five keyframes (power-of-two scales, integer shifts): every product is exact,
// and the third chained product H1 H2 has a diagonal scale of 0.25.
struct FiveKeyframes : ::testing::Test {
  const cv::Mat H1 = homography(0.5f, 0, 8, 0, 0.5f, 4);
  const cv::Mat H2 = homography(0.5f, 0, 16, 0, 1, 0);
  const cv::Mat H3 = homography(2, 0, -32, 0, 2, 8);
  const cv::Mat H4 = shift(64, -2);
  const std::vector<cv::Mat> pairwise{identity(), H1, H2, H3, H4};
  const std::vector<cv::Mat> chained{identity(), H1, H1* H2, H1* H2* H3, H1* H2* H3* H4};
};

TEST_F(FiveKeyframes, FirstAnchorStopsAtTheFirstInvalidProductAndLeavesTheList) {
  std::vector<cv::Mat> list = pairwise;
  EXPECT_EQ(remapToFirstAnchor(list, kCorners), 2);
  expectListsEqual(list, pairwise);
}

TEST_F(FiveKeyframes, GroupsOfTwoGiveTheFullChain) {
  std::vector<cv::Mat> list = pairwise;
  EXPECT_EQ(remapByGroups(list, kCorners, 2), 0);
  expectListsEqual(list, chained);
}

TEST_F(FiveKeyframes, EveryGroupSizeGivesTheFullChain) {
  for (int groupSize : {1, 3, 4, 5, 9}) {
    SCOPED_TRACE(groupSize);
    std::vector<cv::Mat> list = pairwise;
    EXPECT_EQ(remapByGroups(list, kCorners, groupSize), 0);
    expectListsEqual(list, chained);
  }
}

TEST_F(FiveKeyframes, GroupsRefuseBadInputAndKeepTheList) {
  std::vector<cv::Mat> list = pairwise;
  EXPECT_EQ(remapByGroups(list, kCorners, 0), -1);
  list[3] = cv::Mat::eye(3, 3, CV_64F);
  EXPECT_EQ(remapByGroups(list, kCorners, 2), -1);
  EXPECT_EQ(list[3].type(), CV_64F);
  expectListsEqual({list[0], list[1], list[2], list[4]}, {pairwise[0], H1, H2, H4});
}

TEST(RemapToFirstAnchor, ChainsAValidListAndIgnoresTheStoredFirstEntry) {
  const cv::Mat H1 = shift(-320, 0);
  const cv::Mat H2 = homography(1, 0, -320, 0, 1, 8);
  std::vector<cv::Mat> list{shift(5, 5), H1, H2};
  EXPECT_EQ(remapToFirstAnchor(list, kCorners), 3);
  expectListsEqual(list, {identity(), H1, H1 * H2});
}

TEST(RemapToFirstAnchor, SingleKeyframeBecomesTheIdentity) {
  std::vector<cv::Mat> list{shift(3, 4)};
  EXPECT_EQ(remapToFirstAnchor(list, kCorners), 1);
  expectListsEqual(list, {identity()});
}

TEST(RemapToFirstAnchor, EntryOfTheWrongTypeBreaksTheChainThere) {
  const std::vector<cv::Mat> pairwise{identity(), shift(-320, 0), cv::Mat::eye(3, 3, CV_64F)};
  std::vector<cv::Mat> list = pairwise;
  EXPECT_EQ(remapToFirstAnchor(list, kCorners), 2);
  EXPECT_EQ(list[2].type(), CV_64F);
}

TEST(RemapToMidAnchor, FourKeyframesAnchorAtTheThird) {
  const cv::Mat H1 = homography(2, 0, 8, 0, 2, 4);
  const cv::Mat H2 = shift(-64, 32);
  const cv::Mat H3 = homography(0.5f, 0, 16, 0, 0.5f, 0);
  std::vector<cv::Mat> list{identity(), H1, H2, H3};
  EXPECT_EQ(remapToMidAnchor(list), 0);
  expectListsEqual(list, {H2.inv() * H1.inv(), H2.inv(), identity(), H3});
}

TEST(RemapToMidAnchor, OddCountAnchorsAtTheMiddle) {
  const cv::Mat H1 = shift(-64, 0), H2 = shift(-32, 0), H3 = shift(16, 0), H4 = shift(8, 0);
  std::vector<cv::Mat> list{identity(), H1, H2, H3, H4};
  EXPECT_EQ(remapToMidAnchor(list), 0);
  expectListsEqual(list, {shift(96, 0), shift(32, 0), identity(), H3, H3 * H4});
}

TEST(RemapToMidAnchor, RefusesAnEmptyListOrASingularPairAndKeepsTheList) {
  std::vector<cv::Mat> empty;
  EXPECT_EQ(remapToMidAnchor(empty), -1);
  const std::vector<cv::Mat> singular{identity(), homography(1, 1, 0, 1, 1, 0), shift(4, 0)};
  std::vector<cv::Mat> list = singular;
  EXPECT_EQ(remapToMidAnchor(list), -1);
  expectListsEqual(list, singular);
}

}  // namespace
}  // namespace lindqor::test
