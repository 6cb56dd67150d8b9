// The ground-truth homographies against the rendered pixels and against a feature matcher.
#include <cmath>
#include <numbers>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "shelfsim/camera.h"
#include "small_world.h"

namespace shelfsim {
namespace {

using testing::smallCamera;
using testing::smallShelf;

constexpr double kDeg = std::numbers::pi / 180.0;

Pose centred() { return {700.0, 450.0, 500.0, 0.0, 0.0, 0.0}; }

Pose moved(double dx, double dy, double distance_factor, double yaw_deg, double pitch_deg,
           double roll_deg) {
  Pose p = centred();
  p.x_mm += dx, p.y_mm += dy, p.distance_mm *= distance_factor;
  p.yaw = yaw_deg * kDeg, p.pitch = pitch_deg * kDeg, p.roll = roll_deg * kDeg;
  return p;
}

struct PairCase {
  std::string name;
  Pose b;  // frame A is always centred()
};

void PrintTo(const PairCase& c, std::ostream* out) { *out << c.name; }

std::vector<PairCase> pairCases() {
  return {
      {"pan_right", moved(90, 0, 1, 0, 0, 0)},
      {"pan_diagonal", moved(-60, 70, 1, 0, 0, 0)},
      {"yaw_and_pitch", moved(0, 0, 1, 5, -4, 0)},
      {"roll", moved(0, 0, 1, 0, 0, 9)},
      {"closer", moved(20, 0, 0.85, 0, 0, 0)},
      {"everything", moved(40, -30, 1.1, -3, 2, -5)},
  };
}

cv::Point2d apply(const cv::Matx33d& h, cv::Point2d p) {
  const cv::Vec3d q = h * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// Mean absolute difference of A warped into B's pixels against B, inside the overlap.
double warpDifference(const cv::Mat& a, const cv::Mat& b, const cv::Matx33d& b_from_a) {
  cv::Mat warped, inside;
  cv::warpPerspective(a, warped, cv::Mat(b_from_a), b.size(), cv::INTER_LINEAR);
  cv::warpPerspective(cv::Mat(a.size(), CV_8U, cv::Scalar(255)), inside, cv::Mat(b_from_a),
                      b.size(), cv::INTER_NEAREST);
  cv::erode(inside, inside, cv::Mat(), {-1, -1}, 3);
  EXPECT_GT(cv::countNonZero(inside), b.total() / 3) << "the pair barely overlaps";
  cv::Mat diff;
  cv::absdiff(warped, b, diff);
  const cv::Scalar mean = cv::mean(diff, inside);
  return (mean[0] + mean[1] + mean[2]) / 3.0;
}

// RANSAC picks the inliers; least squares over the inliers of the current fit then
// settles the model, as a registration pipeline would.
cv::Matx33d ransacThenRefit(const std::vector<cv::Point2f>& a, const std::vector<cv::Point2f>& b) {
  cv::Matx33d h(cv::findHomography(a, b, cv::RANSAC, 2.0));
  for (int round = 0; round < 5; ++round) {
    std::vector<cv::Point2f> ia, ib;
    for (size_t i = 0; i < a.size(); ++i) {
      const cv::Point2d e = apply(h, a[i]) - cv::Point2d(b[i]);
      if (std::hypot(e.x, e.y) < 1.5) ia.push_back(a[i]), ib.push_back(b[i]);
    }
    h = cv::Matx33d(cv::findHomography(ia, ib, 0));
  }
  return h;
}

class PairTest : public ::testing::TestWithParam<PairCase> {};

TEST_P(PairTest, WarpingAByTheTruthReproducesB) {
  const CameraSpec camera = smallCamera();
  const cv::Size size(camera.width, camera.height);
  const cv::Matx33d a_from_scene = frameFromScene(camera, centred());
  const cv::Matx33d b_from_scene = frameFromScene(camera, GetParam().b);
  const cv::Mat a = smallShelf().render(a_from_scene, size);
  const cv::Mat b = smallShelf().render(b_from_scene, size);
  const cv::Matx33d b_from_a = frameBFromFrameA(a_from_scene, b_from_scene);

  const double truth = warpDifference(a, b, b_from_a);
  // A homography one pixel off must look clearly worse: the texture carries the geometry.
  const cv::Matx33d one_pixel_off = cv::Matx33d(1, 0, 1, 0, 1, 0, 0, 0, 1) * b_from_a;
  const double off = warpDifference(a, b, one_pixel_off);
  EXPECT_LT(truth, 4.0);
  EXPECT_GT(off, 2.0 * truth);
}

TEST_P(PairTest, OrbAndRansacRecoverTheTruthWithinAPixel) {
  const CameraSpec camera = smallCamera();
  const cv::Size size(camera.width, camera.height);
  const cv::Matx33d a_from_scene = frameFromScene(camera, centred());
  const cv::Matx33d b_from_scene = frameFromScene(camera, GetParam().b);
  cv::Mat a, b;
  cv::cvtColor(smallShelf().render(a_from_scene, size), a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(smallShelf().render(b_from_scene, size), b, cv::COLOR_BGR2GRAY);

  cv::Ptr<cv::ORB> orb = cv::ORB::create(3000);
  std::vector<cv::KeyPoint> ka, kb;
  cv::Mat da, db;
  orb->detectAndCompute(a, cv::noArray(), ka, da);
  orb->detectAndCompute(b, cv::noArray(), kb, db);
  std::vector<cv::DMatch> matches;
  cv::BFMatcher(cv::NORM_HAMMING, true).match(da, db, matches);
  std::vector<cv::Point2f> pa, pb;
  for (const cv::DMatch& m : matches) {
    pa.push_back(ka[m.queryIdx].pt);
    pb.push_back(kb[m.trainIdx].pt);
  }
  ASSERT_GE(pa.size(), 100u);
  const cv::Matx33d found = ransacThenRefit(pa, pb);

  const cv::Matx33d truth = frameBFromFrameA(a_from_scene, b_from_scene);
  for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(size.width - 1, 0),
                                   cv::Point2d(0, size.height - 1),
                                   cv::Point2d(size.width - 1, size.height - 1)}) {
    const cv::Point2d error = apply(found, corner) - apply(truth, corner);
    EXPECT_LT(std::hypot(error.x, error.y), 1.0) << "corner " << corner;
  }
}

INSTANTIATE_TEST_SUITE_P(Pairs, PairTest, ::testing::ValuesIn(pairCases()),
                         [](const auto& info) { return info.param.name; });

// The documented pose conventions, seen through frame_from_scene.
TEST(PoseConventions, AnglesTurnTheViewAsDocumented) {
  const CameraSpec camera = smallCamera();
  const cv::Point2d principal(camera.width / 2.0, camera.height / 2.0);
  auto seen_at_centre = [&](const Pose& p) {
    return apply(frameFromScene(camera, p).inv(), principal);
  };
  const Pose upright = centred();

  // Upright: the point straight ahead lands on the principal point, f / d pixels per mm.
  const cv::Matx33d h = frameFromScene(camera, upright);
  EXPECT_NEAR(cv::norm(apply(h, {upright.x_mm, upright.y_mm}) - principal), 0.0, 1e-9);
  EXPECT_NEAR(apply(h, {upright.x_mm + 10, upright.y_mm}).x - principal.x,
              10 * focalLength(camera) / upright.distance_mm, 1e-9);

  EXPECT_LT(seen_at_centre(moved(0, 0, 1, 5, 0, 0)).x, upright.x_mm - 10) << "yaw looks left";
  EXPECT_LT(seen_at_centre(moved(0, 0, 1, 0, 5, 0)).y, upright.y_mm - 10) << "pitch looks up";
  // Turning the phone counter-clockwise turns the picture clockwise: the scene's
  // horizontal runs down to the right in the frame.
  const cv::Matx33d rolled = frameFromScene(camera, moved(0, 0, 1, 0, 0, 5));
  const cv::Point2d l = apply(rolled, {upright.x_mm - 100, upright.y_mm});
  const cv::Point2d r = apply(rolled, {upright.x_mm + 100, upright.y_mm});
  EXPECT_NEAR(std::atan2(r.y - l.y, r.x - l.x), 5 * kDeg, 1e-9);
}

}  // namespace
}  // namespace shelfsim
