// What engines must face on real shelves, with ground truth: a blank band, a passer-by close to
// the camera; the frames slower consumers are handed; a path that turns back.
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "shelfsim/cadence.h"
#include "shelfsim/error.h"
#include "small_world.h"

namespace shelfsim {
namespace {

// The small shelf with a band wider than the small camera's view (about 250 mm on its paths).
constexpr BlankBand kBand{500.0, 400.0};

Simulation bandedPan(int frames = 31) {
  const CameraSpec camera = testing::smallCamera();
  const Scene scene = Scene::shelf(11, {1400.0, 900.0, 1.5}, kBand);
  return Simulation(scene, camera,
                    presetPath(PathKind::PanRight, scene.widthMm(), scene.heightMm(), camera,
                               (frames - 1) / camera.fps, 4),
                    frames, 4);
}

// Two seconds of the small camera panning right, a passer-by crossing from 0.5 s to 1.5 s.
Simulation passerByPan(PathKind kind = PathKind::PanRight) {
  const CameraSpec camera = testing::smallCamera();
  const Scene& scene = testing::smallShelf();
  const Simulation plain(scene, camera,
                         presetPath(kind, scene.widthMm(), scene.heightMm(), camera, 2.0, 6), 61, 6);
  return plain.withOccluder(passerBy(plain.path(), camera, {0.5, 1.5}, 6));
}

cv::Point2d centroid(const cv::Mat& mask) {
  const cv::Moments m = cv::moments(mask, true);
  return {m.m10 / m.m00, m.m01 / m.m00};
}

TEST(BlankBand, IsPlainInsideItsMaskTexturedOutsideAndWiderThanAView) {
  const Simulation sim = bandedPan();
  int fully_blank = 0, partly_blank = 0;
  for (int i = 0; i < sim.frameCount(); ++i) {
    const Frame frame = sim.frame(i);
    const cv::Mat image = sim.render(frame), mask = sim.blankMask(frame);
    const int blank = cv::countNonZero(mask);
    fully_blank += blank == int(mask.total());
    partly_blank += blank > 0 && blank < int(mask.total());
    // One pixel in from the mask's edge, where sampling can reach across it.
    cv::Mat inside, outside;
    cv::erode(mask, inside, cv::Mat());
    cv::dilate(mask, outside, cv::Mat());
    cv::bitwise_not(outside, outside);
    if (cv::countNonZero(inside) > 0) {
      std::vector<cv::Mat> channels;
      cv::split(image, channels);
      for (const cv::Mat& channel : channels) {
        double lo = 0, hi = 0;
        cv::minMaxLoc(channel, &lo, &hi, nullptr, nullptr, inside);
        EXPECT_EQ(lo, hi) << "frame " << i;
      }
    }
    cv::Scalar mean, deviation;
    if (cv::countNonZero(outside) > 1000) {
      cv::meanStdDev(image, mean, deviation, outside);
      EXPECT_GT(deviation[1], 10.0) << "frame " << i;
    }
  }
  EXPECT_GE(fully_blank, 2);   // frames with nothing at all to register
  EXPECT_GE(partly_blank, 4);  // entering and leaving it
}

TEST(BlankBand, IsRefusedOutsideTheSceneAndOnPhotos) {
  EXPECT_THROW(Scene::shelf(11, {1400.0, 900.0, 1.5}, {1200.0, 300.0}), Error);
  EXPECT_THROW(Scene::shelf(11, {1400.0, 900.0, 1.5}, {-1.0, 300.0}), Error);
  SimulationSpec photo;
  photo.scene_photo = "/any/photo.png";
  photo.blank_band = kBand;
  EXPECT_THROW(Simulation{photo}, Error);
}

TEST(PasserBy, CrossesSeveralFramesRightToLeftAndIsOutOfViewAtBothEnds) {
  const Simulation sim = passerByPan();
  const Simulation plain(sim.scene(), sim.camera(), sim.path(), sim.frameCount(), sim.seed());
  std::vector<int> seen;
  for (int i = 0; i < sim.frameCount(); ++i) {
    const Frame frame = sim.frame(i);
    const cv::Mat mask = sim.occluderMask(frame);
    const cv::Mat image = sim.render(frame), shelf = plain.render(frame);
    if (cv::countNonZero(mask) == 0) {
      EXPECT_EQ(cv::norm(image, shelf, cv::NORM_INF), 0.0) << "frame " << i;
      continue;
    }
    seen.push_back(i);
    EXPECT_GE(frame.t_s, 0.5);
    EXPECT_LE(frame.t_s, 1.5);
    cv::Mat beyond, difference;
    cv::bitwise_not(mask, beyond);
    cv::absdiff(image, shelf, difference);
    EXPECT_EQ(cv::norm(difference, cv::NORM_INF, beyond), 0.0) << "frame " << i;
  }
  ASSERT_GE(seen.size(), 15u);
  EXPECT_LE(seen.front(), 24);  // it enters soon after 0.5 s ...
  EXPECT_GE(seen.back(), 36);   // ... and leaves shortly before 1.5 s
  for (std::size_t k = 1; k < seen.size(); ++k)
    EXPECT_LT(centroid(sim.occluderMask(sim.frame(seen[k]))).x,
              centroid(sim.occluderMask(sim.frame(seen[k - 1]))).x + 1.0);
  // At the photo screen's rate it is still in several of the frames the engine is handed.
  int handed = 0;
  for (int i : framesAtRate(sim, kPhotoScreenRateHz))
    handed += cv::countNonZero(sim.occluderMask(sim.frame(i))) > 0;
  EXPECT_GE(handed, 3);
}

TEST(PasserBy, MovesApartFromTheShelfWithFeaturesOfItsOwn) {
  const Simulation sim = passerByPan();
  const int a = 27, b = 33;  // both around the middle of the crossing
  const cv::Mat mask_a = sim.occluderMask(sim.frame(a)), mask_b = sim.occluderMask(sim.frame(b));
  ASSERT_GT(cv::countNonZero(mask_a), 0.1 * mask_a.total());
  ASSERT_GT(cv::countNonZero(mask_b), 0.1 * mask_b.total());
  // Where the shelf's homography would carry it, and where it is.
  const cv::Point2d ca = centroid(mask_a);
  const cv::Vec3d carried = sim.frameBFromFrameA(a, b) * cv::Vec3d(ca.x, ca.y, 1);
  EXPECT_GT(std::abs(carried[0] / carried[2] - centroid(mask_b).x), 30.0);
  // Enough corners on it to outvote the shelf in a careless registration.
  cv::Mat grey, inner;
  cv::cvtColor(sim.render(sim.frame(a)), grey, cv::COLOR_BGR2GRAY);
  cv::erode(mask_a, inner, cv::Mat(), {-1, -1}, 4);
  std::vector<cv::Point2f> corners;
  cv::goodFeaturesToTrack(grey, corners, 500, 0.01, 5, inner);
  EXPECT_GE(corners.size(), 30u);
}

TEST(PasserBy, RefusesAnEmptyCrossing) {
  const Simulation sim = passerByPan();
  EXPECT_THROW(passerBy(sim.path(), sim.camera(), {1.0, 1.0}, 1), Error);
  Occluder flat = *sim.occluder();
  flat.width_mm = 0;
  EXPECT_THROW(sim.withOccluder(flat), Error);
}

struct CadenceCase {
  double fps;
  double rate_hz;  // 0: every third frame
  int frames;
  std::vector<int> expected;
};

TEST(Cadence, HandsTheFirstFrameAtOrAfterEachTick) {
  const CadenceCase cases[] = {
      {30.0, kPhotoScreenRateHz, 31, {0, 8, 15, 23, 30}},
      {30.0, 0, 10, {0, 3, 6, 9}},
      {4.0, kPhotoScreenRateHz, 4, {0, 1, 2, 3}},
      {6.0, kPhotoScreenRateHz, 7, {0, 2, 3, 5, 6}},
  };
  for (const CadenceCase& c : cases) {
    CameraSpec camera = testing::smallCamera();
    camera.fps = c.fps;
    const Simulation sim(testing::smallShelf(), camera,
                         presetPath(PathKind::Still, 1400, 900, camera, 1.0, 1), c.frames);
    EXPECT_EQ(c.rate_hz > 0 ? framesAtRate(sim, c.rate_hz) : everyNthFrame(sim, kVideoTrackEvery),
              c.expected)
        << c.fps << " fps at " << c.rate_hz;
    EXPECT_THROW(framesAtRate(sim, 0), Error);
    EXPECT_THROW(everyNthFrame(sim, 0), Error);
  }
}

TEST(BackAndForth, PansRightTurnsBackAThirdThenPansToTheEnd) {
  const CameraSpec camera = testing::smallCamera();
  const CameraPath path = presetPath(PathKind::BackAndForth, 1400, 900, camera, 6.0, 5, Shake{0, 0});
  const double left = path.at(0).x_mm, right = path.at(6).x_mm, third = (right - left) / 3;
  EXPECT_GT(third, 200.0);
  EXPECT_NEAR(path.at(2).x_mm, left + 2 * third, 1e-9);
  EXPECT_NEAR(path.at(4).x_mm, left + third, 1e-9);
  EXPECT_GT(path.at(3.5).x_mm, path.at(4).x_mm);  // on its way back
  EXPECT_EQ(parsePathKind("back-and-forth"), PathKind::BackAndForth);
}

}  // namespace
}  // namespace shelfsim
