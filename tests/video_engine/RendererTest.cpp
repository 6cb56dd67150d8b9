#include <cmath>
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "video/cpp/src/Camera.h"
#include "video/cpp/src/Frame.h"
#include "video/cpp/src/PanoramaRenderer.h"
#include "video/cpp/src/StitchConfig.h"

namespace Retail {
namespace {

const cv::Vec3b kBlack(0, 0, 0);
const cv::Vec3b kGreen(0, 255, 0);

cv::Matx33d shift(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

// A turn by `degrees` about the working image's centre.
cv::Matx33d turn(double degrees) {
  const double a = degrees * CV_PI / 180, c = std::cos(a), s = std::sin(a);
  return shift(90, 160) * cv::Matx33d(c, -s, 0, s, c, 0, 0, 0, 1) * shift(-90, -160);
}

class RendererTest : public testing::Test {
 protected:
  RendererTest() {
    config.width = 180;
    config.height = 320;
    config.panoWidth = config.panoHeight = 1000;
    config.previewWidth = 360;
    config.previewHeight = 640;
    config.withGravity = true;
    config.verify();
  }

  // A shot of one colour placed by plane_from_shot (homography and, in free mode, homographyOfPano).
  Frame& addShot(const cv::Vec3b& colour, const cv::Matx33d& plane_from_shot) {
    auto shot = std::make_unique<Frame>(config, true);
    shot->image.setTo(colour);
    shot->homography = plane_from_shot;
    shot->homographyOfPano = plane_from_shot;
    const auto corners = camera.getCorners(plane_from_shot);
    shot->polygon.assign(corners.begin(), corners.end());
    shots.push_back(std::move(shot));
    return *shots.back();
  }

  // Columns of row y that are not black: first and last.
  std::pair<int, int> drawnColumns(const cv::Mat& canvas, int y) const {
    int first = -1, last = -1;
    for (int x = 0; x < canvas.cols; ++x) {
      if (canvas.at<cv::Vec3b>(y, x) != kBlack) {
        if (first < 0) first = x;
        last = x;
      }
    }
    return {first, last};
  }

  StitchConfig config;
  Camera camera{180, 320};
  std::vector<std::unique_ptr<Frame>> shots;
  cv::Mat canvas{1000, 1000, CV_8UC3, cv::Scalar(9, 9, 9)};
};

TEST_F(RendererTest, OneShotFillsTheCanvasHeightCentred) {
  for (const bool freeMode : {true, false}) {
    config.useFreeMode = freeMode;
    shots.clear();
    addShot({200, 100, 50}, cv::Matx33d::eye());
    PanoramaRenderer(config, camera).updatePano(shots, canvas);
    // The region is the bounding rectangle of the corners, 181 x 321, scaled by 1000 / 321.
    EXPECT_EQ(canvas.at<cv::Vec3b>(500, 500), cv::Vec3b(200, 100, 50));
    EXPECT_EQ(canvas.at<cv::Vec3b>(0, 500), cv::Vec3b(200, 100, 50));
    // Canvas column x shows image column (x - t) / f, t = (1000 - 181 f) / 2, where that lies in
    // [-0.5, 179.5]: columns 217 to 777.
    EXPECT_EQ(drawnColumns(canvas, 500), std::make_pair(217, 777));
  }
}

TEST_F(RendererTest, WithoutAValidPlacementNothingIsDrawn) {
  addShot({200, 100, 50}, cv::Matx33d::eye());
  addShot({10, 200, 10}, cv::Matx33d(-1, 0, 180, 0, 1, 0, 0, 0, 1));  // a mirror image
  PanoramaRenderer(config, camera).updatePano(shots, canvas);
  EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

TEST_F(RendererTest, CloseUpShowsTheNewestShotAtSixtyPercentWithAGreenOutline) {
  addShot({200, 100, 50}, cv::Matx33d::eye());
  const PanoramaRenderer renderer(config, camera);
  renderer.updatePanoRoi(shots, canvas);
  // Scale 0.6 * min(1000 / 320, 1000 / 180) = 1.875: the shot spans 337.5 x 600 pixels.
  EXPECT_EQ(canvas.at<cv::Vec3b>(500, 500), cv::Vec3b(200, 100, 50));
  EXPECT_EQ(canvas.at<cv::Vec3b>(500, 331), kGreen);
  EXPECT_EQ(canvas.at<cv::Vec3b>(500, 668), kGreen);
  EXPECT_EQ(canvas.at<cv::Vec3b>(200, 500), kGreen);
  EXPECT_EQ(canvas.at<cv::Vec3b>(500, 300), kBlack);
  EXPECT_EQ(canvas.at<cv::Vec3b>(50, 500), kBlack);

  shots.clear();
  renderer.updatePanoRoi(shots, canvas);
  EXPECT_EQ(cv::countNonZero(canvas.reshape(1)), 0);
}

TEST_F(RendererTest, FreeCloseUpLeavesOutShotsThatBarelyReachIt) {
  const PanoramaRenderer renderer(config, camera);
  addShot({10, 200, 10}, shift(-60, 0));  // the step before: overlaps the canvas widely
  addShot({200, 100, 50}, cv::Matx33d::eye());
  renderer.updatePanoRoi(shots, canvas);
  EXPECT_EQ(canvas.at<cv::Vec3b>(500, 250), cv::Vec3b(10, 200, 10));

  shots.front()->homographyOfPano = shift(-300, 0);  // would cover the canvas's left 106 columns
  renderer.updatePanoRoi(shots, canvas);
  EXPECT_EQ(canvas.at<cv::Vec3b>(500, 5), kBlack);
  EXPECT_GE(drawnColumns(canvas, 500).first, 328);  // the outline is the leftmost drawing
}

TEST_F(RendererTest, AdjustPovLevelsTheViewWhenThatMakesThePanoramaSmaller) {
  // Both shots are placed turned by 10 degrees; levelling either straightens both.
  addShot({1, 1, 1}, cv::Matx33d::eye()).homographyOfPano = turn(10);
  addShot({2, 2, 2}, shift(60, 0)).homographyOfPano = turn(10) * shift(60, 0);
  PanoramaRenderer(config, camera).adjustPov(shots);
  for (int i = 0; i < 2; ++i) {
    const cv::Matx33d expected = i == 0 ? cv::Matx33d::eye() : shift(60, 0);
    const cv::Matx33d found = *shots[i]->homographyOfPano * (1 / (*shots[i]->homographyOfPano)(2, 2));
    EXPECT_LT(cv::norm(found - expected), 1e-9) << i;
  }
  const cv::Rect levelled = PanoramaRenderer(config, camera).calcRoi(shots, std::nullopt);
  EXPECT_EQ(levelled, cv::Rect(0, 0, 241, 321));
}

}  // namespace
}  // namespace Retail
