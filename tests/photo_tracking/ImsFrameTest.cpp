#include <algorithm>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Sequence.h"
#include "TwoDepths.h"
#include "photo/cpp/ImsFrame.h"

namespace {

using IMS::ImsFrame;
using photo_test::pose;
using photo_test::shoot;
using photo_tracking_test::apply;
using photo_tracking_test::cornerError;
using photo_tracking_test::oneDepth;
using photo_tracking_test::twoDepths;

cv::Mat rgbShot(const shelfsim::Pose& p) {
  cv::Mat rgb;
  cv::cvtColor(shoot(p).image, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

// Ground truth b_from_a between two poses in the registration frame.
cv::Matx33d smallBFromSmallA(const shelfsim::Pose& a, const shelfsim::Pose& b) {
  const cv::Matx33d small_from_working = photo_tracking_test::smallFromWorking(360);
  return small_from_working * photo_test::aFromB(shoot(b), shoot(a)) * small_from_working.inv();
}

TEST(ImsFrameFeasibility, BoundsAreInclusiveAndLooseIsWider) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    float h00, h11, h01;
    bool strict, feasible;
  };
  const Case cases[] = {
      {1, 1, 0, true, true},           {0.85f, 1, 0, true, true},     {0.849f, 1, 0, true, false},
      {1, 1.15f, 0, true, true},       {1, 1.151f, 0, true, false},   {1, 1, 0.15f, true, true},
      {1, 1, -0.2f, true, false},      {1, 1, -0.2f, false, true},    {0.84f, 1, 0, false, true},
      {0.72f, 1, 0, false, true},      {0.69f, 1, 0, false, false},   {1, 1.3f, 0, false, true},
      {1, 1.31f, 0, false, false},     {1, 1, 0.3f, false, true},     {1, 1, 0.31f, false, false},
      {-1, -1, 0, false, false},       {1, kNaN, 0, false, false},    {1, 1, kNaN, true, false},
  };
  for (const Case& c : cases) {
    cv::Mat H = cv::Mat::eye(3, 3, CV_32F);
    H.at<float>(0, 0) = c.h00;
    H.at<float>(1, 1) = c.h11;
    H.at<float>(0, 1) = c.h01;
    // Translation and perspective are free.
    H.at<float>(0, 2) = 500;
    H.at<float>(2, 0) = 0.01f;
    EXPECT_EQ(ImsFrame::isFeasible(H, c.strict), c.feasible) << c.h00 << " " << c.h11 << " " << c.h01 << " strict " << c.strict;
  }
  EXPECT_FALSE(ImsFrame::isFeasible(cv::Mat(), false));
}

TEST(ImsFrame, KeepsTheWorkingFrameAndAGrayCopyAtMost180Wide) {
  struct Case {
    cv::Size frame, gray;
  };
  for (const Case& c : {Case{{180, 320}, {180, 320}}, Case{{181, 320}, {180, 318}}, Case{{360, 640}, {180, 320}},
                        Case{{120, 200}, {120, 200}}}) {
    cv::Mat frame(c.frame, CV_8UC3, cv::Scalar(255, 0, 0));
    const ImsFrame f(frame, 4, "n");
    EXPECT_EQ(f.m_gray.size(), c.gray) << c.frame;
    EXPECT_EQ(f.m_full_img.size(), c.frame);
    EXPECT_NE(f.m_full_img.data, frame.data) << "a copy, not a view";
    // The first byte is weighted as blue: pure red in the engine's order reads dark.
    EXPECT_EQ(f.m_gray.at<unsigned char>(0, 0), 29);
    EXPECT_EQ(cv::norm(f.m_homo, cv::Mat::eye(3, 3, CV_32F)), 0);
  }
  const ImsFrame shelf(rgbShot(pose(500, 450)), 0, "");
  EXPECT_GT(shelf.m_corners.size(), 100u);
  EXPECT_LE(shelf.m_corners.size(), 350u);
}

TEST(ImsFrameMap, RegistersAgainstTheAnchorStartingFromWhereThePreviousFrameWent) {
  // Two long strides, the second with a turn and a step closer: the anchor is followed from where
  // the first stride, repeated, puts the newest view.
  const shelfsim::Pose a = pose(500, 450);
  const shelfsim::Pose b = pose(560, 450);
  const shelfsim::Pose c = pose(620, 450, 0, 0, 5.0, 470);
  const ImsFrame anchor(rgbShot(a), 0, "");
  ImsFrame middle(rgbShot(b), 1, "");
  ImsFrame newest(rgbShot(c), 2, "");
  ASSERT_TRUE(middle.map(anchor, anchor, true));
  ASSERT_TRUE(newest.map(anchor, middle, true));
  EXPECT_LT(cornerError(middle.m_homo, smallBFromSmallA(a, b), {180, 320}), 0.5);
  EXPECT_LT(cornerError(newest.m_homo, smallBFromSmallA(a, c), {180, 320}), 0.5);
  EXPECT_LT(cornerError(newest.m_step, smallBFromSmallA(b, c), {180, 320}), 0.5);
  EXPECT_NEAR(newest.offset(), std::hypot(newest.m_homo.at<float>(0, 2), newest.m_homo.at<float>(1, 2)), 1e-4);
}

TEST(ImsFrameMapForShot, TakesCornersBunchedInAStripOfTheViewOnlyWhereTheChainWasHeading) {
  // The chain strode 30 mm; the tapped frame's corners lie in a strip along the top of its view
  // (the rest of it blank or hidden), too few cells for a live registration.
  const shelfsim::Pose a = pose(500, 450);
  const ImsFrame anchor(rgbShot(a), 0, "");
  ImsFrame middle(rgbShot(pose(530, 450)), 1, "");
  ASSERT_TRUE(middle.map(anchor, anchor, true));
  const auto strip = [](std::vector<cv::Point2f>& corners) {
    corners.erase(std::remove_if(corners.begin(), corners.end(), [](cv::Point2f c) { return !(c.y < 53); }),
                  corners.end());
  };
  // The chain's newest frame saw no more of the view (a frame's corners are counted against its).
  strip(middle.m_corners);
  const auto bunched = [&](const shelfsim::Pose& p) {
    ImsFrame f(rgbShot(p), 2, "");
    strip(f.m_corners);
    return f;
  };
  struct Case {
    std::string name;
    shelfsim::Pose seen_from;
    bool from_anchor;  // the anchor as the chain's newest: no motion to go on
    bool mapped;
  };
  const Case cases[] = {
      {"the stride repeated", pose(560, 450), false, true},
      {"no chain to predict it", pose(560, 450), true, false},
      {"three strides in one, away from the prediction", pose(620, 450), false, false},
  };
  for (const Case& c : cases) {
    ImsFrame live = bunched(c.seen_from);
    ASSERT_GE(live.m_corners.size(), 30u) << c.name;
    ASSERT_GT(live.m_corners.size(), middle.m_corners.size() / 4) << c.name;
    EXPECT_FALSE(live.map(anchor, c.from_anchor ? anchor : middle, true)) << c.name << ": the live rules refuse it";
    ImsFrame tapped = bunched(c.seen_from);
    EXPECT_EQ(tapped.mapForShot(anchor, c.from_anchor ? anchor : middle, 0), c.mapped) << c.name;
    if (!c.mapped) {
      EXPECT_EQ(cv::norm(tapped.m_homo, cv::Mat::eye(3, 3, CV_32F)), 0) << c.name << ": unchanged on failure";
      continue;
    }
    // Placed where its corners lie; how far the fit strays beyond them is the shot's to pin.
    const cv::Matx33d truth = smallBFromSmallA(a, c.seen_from);
    const cv::Matx33d got(cv::Mat_<double>(tapped.m_homo));
    for (const cv::Point2f& corner : tapped.m_pairs.src)
      EXPECT_LT(cv::norm(apply(got, corner) - apply(truth, corner)), 1.5) << c.name;
  }
}

double shiftOf(const cv::Mat& this_from_anchor) { return this_from_anchor.at<float>(0, 2); }

TEST(ImsFrameMap, KeepsToTheDepthTheChainFollowsWhenAnotherHoldsMoreCorners) {
  // The chain followed the wall 6 pixels a frame; now bands of it 8 pixels farther on than the
  // chain's course allows hold more corners than the depth it followed.
  struct Case {
    std::string name;
    int near_rows, far_rows;
    bool kept;  // registered on the chain's depth
  };
  const Case cases[] = {
      {"the followed depth in two fifths of the view", 128, 192, true},
      {"the followed depth in a fifth of the view: too little to follow", 64, 256, false},
  };
  for (const Case& c : cases) {
    const ImsFrame anchor(oneDepth(0), 0, "");
    ImsFrame middle(oneDepth(-6), 1, "");
    ASSERT_TRUE(middle.map(anchor, anchor, true));
    ImsFrame newest(twoDepths(-12, -20, c.near_rows, c.far_rows), 2, "");
    const bool mapped = newest.map(anchor, middle, true);
    EXPECT_EQ(mapped && std::fabs(shiftOf(newest.m_homo) + 12) < 0.5, c.kept) << c.name;
    if (c.kept) {
      EXPECT_NEAR(shiftOf(newest.m_step), -6, 0.5) << c.name;
    }
  }
}

TEST(ImsFrameMap, AStepOffTheChainsCourseDoesNotSetItsPace) {
  // Nothing disputes a jump of three strides in one on a flat wall, so it is taken; the next frame
  // is still expected one stride on.
  const ImsFrame anchor(oneDepth(0), 0, "");
  ImsFrame middle(oneDepth(-6), 1, "");
  ASSERT_TRUE(middle.map(anchor, anchor, true));
  ImsFrame newest(oneDepth(-24), 2, "");
  ASSERT_TRUE(newest.map(anchor, middle, true));
  EXPECT_NEAR(shiftOf(newest.m_homo), -24, 0.5);
  EXPECT_NEAR(shiftOf(newest.m_step), -6, 0.5);
}

TEST(ImsFrameMap, AFitOnTheCourseAStrayFrameSetStraysToo) {
  // The course to the next frame starts from the newest frame's own fit: when that one strays, a
  // fit that keeps to the course confirms its bend, not the wall; one that leaves it does not.
  struct Case {
    std::string name;
    bool middle_strays;
    int shift;
    bool strays;
  };
  const Case cases[] = {
      {"on the course of a newest frame that strays", true, -12, true},
      {"off the course of a newest frame that strays", true, -24, false},
      {"on the course of a newest frame that does not stray", false, -12, false},
  };
  const ImsFrame anchor(oneDepth(0), 0, "");
  ImsFrame middle(oneDepth(-6), 1, "");
  ASSERT_TRUE(middle.map(anchor, anchor, true));
  for (const Case& c : cases) {
    middle.m_strays = c.middle_strays;
    ImsFrame newest(oneDepth(c.shift), 2, "");
    ASSERT_TRUE(newest.map(anchor, middle, true)) << c.name;
    EXPECT_NEAR(shiftOf(newest.m_homo), c.shift, 0.5) << c.name;
    EXPECT_EQ(newest.m_strays, c.strays) << c.name;
  }
}

TEST(ImsFrameMap, FollowsThePreviousFrameWhereTheAnchorShowsTooLittle) {
  // The anchor shows the wall in a strip along its top only, the rest hidden: against it the corners
  // lie in too few cells. Against the chain's newest frame, 20 pixels on, they cover the view; a
  // frame is carried to the anchor through it only where the chain was heading, and when that
  // frame's own registration strays beyond the depths its corners show, the bend passes on: the
  // carried frame strays too.
  cv::Mat hidden = oneDepth(0);
  hidden.rowRange(40, hidden.rows).setTo(cv::Scalar::all(128));
  const ImsFrame anchor(hidden, 0, "");
  ImsFrame middle(oneDepth(-20), 1, "");
  const cv::Mat stride = (cv::Mat_<float>(3, 3) << 1, 0, -20, 0, 1, 0, 0, 0, 1);
  middle.setHomo(stride);
  middle.m_step = stride.clone();
  struct Case {
    std::string name;
    int shift;
    bool through_middle;  // registered through the chain's newest frame, else against the anchor alone
    bool mapped;
    bool middle_strays = false;
  };
  const Case cases[] = {
      {"one stride on, against the anchor alone", -40, false, false},
      {"one stride on, through the chain's newest frame", -40, true, true},
      {"two strides further, off the chain's course", -60, true, false},
      {"one stride on, through a newest frame that strays", -40, true, true, true},
  };
  for (const Case& c : cases) {
    middle.m_strays = c.middle_strays;
    ImsFrame newest(oneDepth(c.shift), 2, "");
    ASSERT_EQ(newest.map(anchor, c.through_middle ? middle : anchor, true), c.mapped) << c.name;
    if (c.mapped) {
      EXPECT_EQ(newest.m_strays, c.middle_strays) << c.name;
      EXPECT_NEAR(shiftOf(newest.m_homo), c.shift, 0.5) << c.name;
      EXPECT_NEAR(shiftOf(newest.m_step), c.shift + 20, 0.5) << c.name;
      // The pairs a shot may rest on are in the anchor's pixels, and only where the anchor has any.
      ASSERT_FALSE(newest.m_pairs.src.empty()) << c.name;
      for (size_t i = 0; i < newest.m_pairs.src.size(); ++i) {
        EXPECT_NEAR(newest.m_pairs.src[i].x + c.shift, newest.m_pairs.dst[i].x, 1.5) << c.name;
        EXPECT_TRUE(newest.m_pairs.src[i].x >= 0 && newest.m_pairs.src[i].x <= 179) << c.name;
      }
    } else {
      // A refusal leaves the frame as it was.
      EXPECT_EQ(cv::countNonZero(newest.m_homo != cv::Mat::eye(3, 3, CV_32F)), 0) << c.name;
      EXPECT_TRUE(newest.m_pairs.src.empty()) << c.name;
    }
  }
}

TEST(ImsFrameMap, FailsCleanlyOnWhatItCannotFollow) {
  const cv::Mat still = rgbShot(pose(500, 450));
  const cv::Mat shifted = rgbShot(pose(505, 450));
  const cv::Mat zoomed = rgbShot(pose(500, 450, 0, 0, 0, 620));
  const cv::Mat elsewhere = rgbShot(pose(1100, 300));
  const ImsFrame prev(still, 0, "");
  const ImsFrame reference(shifted, 1, "");

  // Corner count rule: more than a quarter of the previous frame's (348 / 4 = 87).
  ImsFrame crowded_prev(still, 0, "");
  crowded_prev.m_corners.assign(348, cv::Point2f(10, 10));
  for (const size_t count : {size_t{87}, size_t{88}}) {
    ImsFrame f(shifted, 1, "");
    ASSERT_GE(f.m_corners.size(), count);
    f.m_corners.resize(count);
    EXPECT_EQ(f.map(prev, crowded_prev, true), count == 88) << count;
  }

  struct Case {
    std::string name;
    std::vector<cv::Point2f> corners;  // replaces the frame's own; empty keeps them
    const cv::Mat* image;
    shelfsim::Pose seen_from;          // where the image was taken
    bool strict, mapped;
  };
  const std::vector<cv::Point2f> outside(50, cv::Point2f(-500, -500));
  const std::vector<cv::Point2f> three(reference.m_corners.begin(), reference.m_corners.begin() + 3);
  const Case cases[] = {
      {"three followed corners, strict", three, &shifted, pose(505, 450), true, false},
      {"nothing followed, strict: no fallback", outside, &shifted, pose(505, 450), true, false},
      {"nothing followed: features register it", outside, &shifted, pose(505, 450), false, true},
      {"zoom out beyond the strict test", {}, &zoomed, pose(500, 450, 0, 0, 0, 620), true, false},
      {"zoom out through the feature fallback", {}, &zoomed, pose(500, 450, 0, 0, 0, 620), false, true},
      {"another part of the shelf, even through the feature fallback", {}, &elsewhere, pose(1100, 300), false, false},
  };
  for (const Case& c : cases) {
    ImsFrame f(*c.image, 1, "");
    if (!c.corners.empty()) f.m_corners = c.corners;
    const cv::Mat before = f.m_homo.clone();
    EXPECT_EQ(f.map(prev, prev, c.strict), c.mapped) << c.name;
    if (c.mapped) {
      EXPECT_LT(cornerError(f.m_homo, smallBFromSmallA(pose(500, 450), c.seen_from), {180, 320}), 1.0) << c.name;
    } else {
      EXPECT_EQ(cv::norm(f.m_homo, before), 0) << c.name << ": unchanged on failure";
    }
  }
  ImsFrame featureless(photo_tracking_test::blank(), 1, "");
  EXPECT_FALSE(featureless.map(prev, prev, false));
}

}  // namespace
