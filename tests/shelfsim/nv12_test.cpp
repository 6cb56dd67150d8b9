// The NV12 converter: colours, layout and what a round trip through OpenCV keeps.
#include <cmath>
#include <ostream>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/error.h"
#include "shelfsim/nv12.h"
#include "small_world.h"

namespace shelfsim {
namespace {

cv::Mat shelfFrame() {
  const CameraSpec camera = testing::smallCamera();
  const Pose pose{700.0, 450.0, 500.0, 0.05, -0.03, 0.1};
  return testing::smallShelf().render(frameFromScene(camera, pose), {camera.width, camera.height});
}

// Rec. 601 luma in video range, unrounded.
cv::Mat luma(const cv::Mat& bgr) {
  cv::Mat y;
  cv::transform(bgr, y, cv::Matx13d(0.114, 0.587, 0.299) * (219.0 / 255.0));
  cv::Mat out;
  y.convertTo(out, CV_64F);
  return out + 16.0;
}

TEST(Nv12, RoundTripThroughOpenCvKeepsLumaAndColour) {
  const cv::Mat frame = shelfFrame();
  const cv::Mat back = bgrFromNv12(nv12FromBgr(frame));
  ASSERT_EQ(back.size(), frame.size());
  EXPECT_GE(cv::PSNR(luma(frame), luma(back)), 45.0);
  EXPECT_GE(cv::PSNR(frame, back), 35.0);
}

TEST(Nv12, BufferIsTheUprightFrameTurnedCounterClockwise) {
  const cv::Mat frame = shelfFrame();
  const cv::Mat nv12 = nv12FromBgr(frame);
  ASSERT_EQ(nv12.rows, frame.cols * 3 / 2);
  ASSERT_EQ(nv12.cols, frame.rows);

  // OpenCV reads the buffer as the landscape picture the phone delivers.
  cv::Mat landscape, expected;
  cv::cvtColor(nv12, landscape, cv::COLOR_YUV2BGR_NV12);
  cv::rotate(frame, expected, cv::ROTATE_90_COUNTERCLOCKWISE);
  EXPECT_GE(cv::PSNR(landscape, expected), 35.0);

  // The documented homography is that turn, pixel for pixel.
  cv::Mat turned;
  cv::warpPerspective(frame, turned, cv::Mat(landscapeFromUpright(frame.size())),
                      expected.size(), cv::INTER_NEAREST);
  EXPECT_EQ(cv::norm(turned, expected, cv::NORM_INF), 0.0);
}

struct ColourCase {
  std::string name;
  cv::Vec3b bgr;
  int y, u, v;  // BT.601 video range
};

void PrintTo(const ColourCase& c, std::ostream* out) { *out << c.name; }

class Nv12Colour : public ::testing::TestWithParam<ColourCase> {};

TEST_P(Nv12Colour, FlatColourHasItsVideoRangeCodes) {
  const ColourCase& c = GetParam();
  const cv::Scalar colour(c.bgr[0], c.bgr[1], c.bgr[2]);
  const cv::Mat nv12 = nv12FromBgr(cv::Mat(6, 4, CV_8UC3, colour));
  // Upright 4 x 6 turns into landscape 6 x 4: Y rows 0..3, then interleaved U, V.
  EXPECT_EQ(nv12.at<uchar>(0, 0), c.y);
  EXPECT_EQ(nv12.at<uchar>(4, 0), c.u);
  EXPECT_EQ(nv12.at<uchar>(4, 1), c.v);
}

INSTANTIATE_TEST_SUITE_P(
    Colours, Nv12Colour,
    ::testing::Values(ColourCase{"black", {0, 0, 0}, 16, 128, 128},
                      ColourCase{"white", {255, 255, 255}, 235, 128, 128},
                      ColourCase{"red", {0, 0, 255}, 81, 90, 240},
                      ColourCase{"green", {0, 255, 0}, 145, 54, 34},
                      ColourCase{"blue", {255, 0, 0}, 41, 240, 110}),
    [](const auto& info) { return info.param.name; });

TEST(Nv12, ChromaIsTheMeanOfEachTwoByTwoBlock) {
  // Left block: two red and two blue pixels, whose mean is (100, 0, 100); right block: blue.
  cv::Mat frame(2, 4, CV_8UC3, cv::Scalar(200, 0, 0));
  frame.at<cv::Vec3b>(0, 0) = frame.at<cv::Vec3b>(1, 1) = {0, 0, 200};
  const YuvPlanes mixed = yuvFromBgr(frame);
  const YuvPlanes mean = yuvFromBgr(cv::Mat(2, 2, CV_8UC3, cv::Scalar(100, 0, 100)));
  const YuvPlanes blue = yuvFromBgr(cv::Mat(2, 2, CV_8UC3, cv::Scalar(200, 0, 0)));
  EXPECT_EQ(mixed.u.at<uchar>(0, 0), mean.u.at<uchar>(0, 0));
  EXPECT_EQ(mixed.v.at<uchar>(0, 0), mean.v.at<uchar>(0, 0));
  EXPECT_EQ(mixed.u.at<uchar>(0, 1), blue.u.at<uchar>(0, 0));
  EXPECT_EQ(mixed.v.at<uchar>(0, 1), blue.v.at<uchar>(0, 0));
}

TEST(Nv12, RejectsFramesItCannotHold) {
  EXPECT_THROW(nv12FromBgr(cv::Mat(3, 4, CV_8UC3)), Error);
  EXPECT_THROW(nv12FromBgr(cv::Mat(4, 4, CV_8UC4)), Error);
  EXPECT_THROW(bgrFromNv12(cv::Mat(5, 4, CV_8UC1)), Error);
}

}  // namespace
}  // namespace shelfsim
