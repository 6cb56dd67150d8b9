#include <array>
#include <limits>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "photo/cpp/HintBox.h"
#include "photo/cpp/Lerp.h"

namespace {

using IMS::findHintBox;
using IMS::HintBox;
using IMS::Lerp;

const cv::Size2f kView(180, 320);
const cv::Scalar kGreen(0, 255, 0, 0);
const cv::Scalar kRed(0, 0, 255, 0);

cv::Mat shift(float x, float y = 0) { return (cv::Mat_<float>(3, 3) << 1, 0, x, 0, 1, y, 0, 0, 1); }

// The homography that takes the anchor's corners to `corners`.
cv::Mat placing(const std::array<cv::Point2f, 4>& corners) {
  const std::array<cv::Point2f, 4> anchor = {{{0, 0}, {179, 0}, {179, 319}, {0, 319}}};
  cv::Mat H;
  cv::getPerspectiveTransform(anchor.data(), corners.data()).convertTo(H, CV_32F);
  return H;
}

// A huge square standing on its corner at (90, 300), sides rising at slope `rise` to both sides:
// the view keeps what lies above the V.
cv::Mat standingOnCorner(float rise) {
  const cv::Point2f tip(90, 300);
  const cv::Point2f right(100, -100 * rise);
  const cv::Point2f left(-100, -100 * rise);
  return placing({tip, tip + right * 4, tip + right * 4 + left * 4, tip + left * 4});
}

TEST(HintBox, JudgesHowMuchOfTheAnchorIsInViewAndItsShape) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    cv::Mat frame_from_anchor;
    std::optional<int> overlap;  // none: no hint
    int status;
    cv::Scalar color;
  };
  const Case cases[] = {
      {"the anchor itself", shift(0), 99, 0, kGreen},
      {"a quarter in view", shift(134), 25, 0, kRed},
      {"just under a quarter", shift(135), std::nullopt, 0, {}},
      {"between the colour stops", shift(112), 37, 0, cv::Scalar(0, 130.2, 124.8, 0)},
      {"a corner cut off: five sides", standingOnCorner(1), 79, 0, kGreen},
      {"a triangle", standingOnCorner(4), 38, 1, kRed},
      {"out of view", shift(0, 400), std::nullopt, 0, {}},
      {"not finite", shift(kNaN), std::nullopt, 0, {}},
      {"beyond the integer range", shift(2e9f), std::nullopt, 0, {}},
  };
  for (const Case& c : cases) {
    const std::optional<HintBox> hint = findHintBox(c.frame_from_anchor, kView);
    ASSERT_EQ(hint.has_value(), c.overlap.has_value()) << c.name;
    if (!hint) continue;
    EXPECT_EQ(hint->overlap, *c.overlap) << c.name;
    EXPECT_EQ(hint->status, c.status) << c.name;
    EXPECT_LT(cv::norm(hint->color - c.color), 0.2) << c.name << " " << hint->color;
  }
  // The corners handed out are the projected rectangle, truncated, not the clipped polygon.
  const std::optional<HintBox> shifted = findHintBox(shift(134.7f, -0.5f), kView);
  ASSERT_TRUE(shifted);
  EXPECT_EQ(shifted->corners, (std::array<cv::Point, 4>{{{134, 0}, {313, 0}, {313, 318}, {134, 318}}}));
}

TEST(Lerp, FadesFromGreenToRedAsTheOverlapRunsOut) {
  const Lerp& lerp = Lerp::getInstance();
  struct Stop {
    float x;
    int which, index;
  };
  for (const Stop& s : {Stop{0.9f, 0, 0}, Stop{0.8f, 0, 0}, Stop{0.5f, 0, 1}, Stop{0.3f, 0, 2}, Stop{0.29f, 0, -1},
                        Stop{0.5f, 1, 0}, Stop{-0.1f, 1, -1}}) {
    EXPECT_EQ(lerp.getStopIndex(s.x, s.which), s.index) << s.x << " " << s.which;
  }
  struct Colour {
    float x;
    bool good;
    cv::Scalar color;
  };
  for (const Colour& c : {Colour{0.9f, true, kGreen}, Colour{0.45f, true, kGreen}, Colour{0.375f, true, {0, 127.5, 127.5, 0}},
                          Colour{0.3f, true, kRed}, Colour{0.1f, true, kRed}, Colour{0.9f, false, kRed}}) {
    EXPECT_LT(cv::norm(lerp.getScalarValue(c.x, c.good) - c.color), 1e-3) << c.x << " " << c.good;
  }
}

}  // namespace
