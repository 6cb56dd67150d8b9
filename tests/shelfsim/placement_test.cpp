// The placement judge: what follows the shelf is placed, what follows a repeated facing, a
// passer-by or nothing is not, on shelves in depth and flat ones alike.
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

#include "shelfsim/error.h"
#include "shelfsim/placement.h"
#include "small_world.h"

namespace shelfsim {
namespace {

using testing::deepWalk;

cv::Matx33d shifted(double dx, double dy) { return {1, 0, dx, 0, 1, dy, 0, 0, 1}; }

// ORB matches and RANSAC, as a registration engine would fit them.
cv::Matx33d featureFit(const cv::Mat& a, const cv::Mat& b) {
  cv::Mat grey_a, grey_b;
  cv::cvtColor(a, grey_a, cv::COLOR_BGR2GRAY);
  cv::cvtColor(b, grey_b, cv::COLOR_BGR2GRAY);
  cv::Ptr<cv::ORB> orb = cv::ORB::create(1500);
  std::vector<cv::KeyPoint> ka, kb;
  cv::Mat da, db;
  orb->detectAndCompute(grey_a, cv::noArray(), ka, da);
  orb->detectAndCompute(grey_b, cv::noArray(), kb, db);
  std::vector<std::vector<cv::DMatch>> pairs;
  cv::BFMatcher(cv::NORM_HAMMING).knnMatch(da, db, pairs, 2);
  std::vector<cv::Point2f> pa, pb;
  for (const auto& m : pairs)
    if (m.size() == 2 && m[0].distance < 0.8 * m[1].distance)
      pa.push_back(ka[m[0].queryIdx].pt), pb.push_back(kb[m[0].trainIdx].pt);
  return cv::Matx33d(cv::findHomography(pa, pb, cv::RANSAC, 2.0));
}

struct EstimateCase {
  std::string name;
  // The estimate of b_from_a for frames a and b of the robot's walk.
  std::function<cv::Matx33d(const Simulation&, int, int)> estimate;
  PlacementVerdict expected;
};

void PrintTo(const EstimateCase& c, std::ostream* out) { *out << c.name; }

// The widest repeated facing a frame shows, as (depth, distance between facings in mm).
std::pair<double, double> repeatedFacing(const Simulation& sim, int frame) {
  const cv::Mat ids = sim.layerMap(sim.frame(frame));
  const std::vector<Layer>& layers = sim.scene().layers();
  std::pair<double, double> best{0, 0};
  for (std::size_t i = 0; i < layers.size(); ++i) {
    if (layers[i].facing != 1 || cv::countNonZero(ids == int(i)) < 2000) continue;
    for (const Layer& first : layers)
      if (first.product == layers[i].product && first.facing == 0 &&
          layers[i].rect_mm.x - first.rect_mm.x > best.second)
        best = {first.depth_mm, layers[i].rect_mm.x - first.rect_mm.x};
  }
  return best;
}

std::vector<EstimateCase> estimateCases() {
  using V = PlacementVerdict;
  return {
      {"front_plane_truth", [](const Simulation& s, int a, int b) { return s.frameBFromFrameA(a, b); }, V::Placed},
      {"wall_truth", [](const Simulation& s, int a, int b) { return s.frameBFromFrameA(a, b, s.scene().depth().wall_mm); }, V::Placed},
      {"feature_fit",
       [](const Simulation& s, int a, int b) { return featureFit(s.render(s.frame(a)), s.render(s.frame(b))); },
       V::Placed},
      {"one_facing_over",
       [](const Simulation& s, int a, int b) {
         // The repeat beside it lines up instead: the truth of its depth, one facing over.
         const auto [depth, pitch] = repeatedFacing(s, a);
         const double px = pitch * focalLength(s.camera()) / (s.frame(a).pose.distance_mm + depth);
         return shifted(-px, 0) * s.frameBFromFrameA(a, b, depth);
       },
       V::Misplaced},
      {"camera_thought_still", [](const Simulation&, int, int) { return cv::Matx33d::eye(); }, V::Misplaced},
      {"perspective_warped",
       [](const Simulation& s, int a, int b) {
         return s.frameBFromFrameA(a, b, 200) * cv::Matx33d(1, 0, 0, 0, 1, 0, 2e-4, 0, 1);
       },
       V::Misplaced},
      // Across the segments by less than their length: only the lack of support tells.
      {"three_pixels_low", [](const Simulation& s, int a, int b) { return shifted(0, 6) * s.frameBFromFrameA(a, b, 200); }, V::Misplaced},
  };
}

class DepthEstimates : public ::testing::TestWithParam<EstimateCase> {};

TEST_P(DepthEstimates, AreJudgedByTheSurfacesTheyFollow) {
  // Half-size working copies (as the engines register), a robot step of about 70 mm.
  const Simulation sim = deepWalk(PathKind::Robot);
  const int a = 24, b = 30;
  PlacementCriteria criteria;
  criteria.working_scale = 0.5;
  const Placement p = judgePlacement(sim, a, b, GetParam().estimate(sim, a, b), criteria);
  EXPECT_EQ(p.verdict, GetParam().expected) << p.describe();
  EXPECT_GT(p.parallax_px, 2.0) << "depth spreads the truth: " << p.describe();
  EXPECT_GT(p.judged_share, 0.5);
  EXPECT_EQ(p.nearest_mm, 0.0);
  EXPECT_EQ(p.farthest_mm, sim.scene().depth().wall_mm);
}

INSTANTIATE_TEST_SUITE_P(Estimates, DepthEstimates, ::testing::ValuesIn(estimateCases()),
                         [](const auto& info) { return info.param.name; });

TEST(Placement, FollowingThePasserByIsMisplacedAndItsPixelsAreNotJudged) {
  const Simulation plain = deepWalk(PathKind::Robot);
  const Simulation sim = plain.withOccluder(passerBy(plain.path(), plain.camera(), {0.4, 1.6}, 2));
  const int a = 28, b = 31;
  const Occluder& o = *sim.occluder();
  // Its plane stands in front of the shelf edges; it walks along it between the frames.
  const double walked = (o.x_to_mm - o.x_from_mm) * (b - a) / sim.camera().fps / (o.crossing.to_s - o.crossing.from_s);
  const cv::Matx33d plane_a = frameFromPlane(sim.camera(), sim.frame(a).pose, -o.depth_mm);
  const cv::Matx33d plane_b = frameFromPlane(sim.camera(), sim.frame(b).pose, -o.depth_mm);
  const cv::Matx33d following = plane_b * shifted(walked, 0) * plane_a.inv();
  const Placement followed = judgePlacement(sim, a, b, following);
  EXPECT_EQ(followed.verdict, PlacementVerdict::Misplaced) << followed.describe();
  const Placement shelf = judgePlacement(sim, a, b, sim.frameBFromFrameA(a, b));
  EXPECT_TRUE(shelf.placed()) << shelf.describe();
  EXPECT_LT(shelf.judged, judgePlacement(plain, a, b, sim.frameBFromFrameA(a, b)).judged);
}

TEST(Placement, FarApartFramesHaveNothingToJudgeUnlessEveryPixelIsCarried) {
  const CameraSpec camera = testing::smallCamera();
  const Scene& shelf = testing::smallShelf();
  const Simulation sim(shelf, camera,
                       presetPath(PathKind::PanRight, shelf.widthMm(), shelf.heightMm(), camera, 2.0, 3), 61, 3);
  const cv::Matx33d truth = sim.frameBFromFrameA(0, 60);
  EXPECT_EQ(judgePlacement(sim, 0, 60, truth).verdict, PlacementVerdict::NoOverlap);
  PlacementCriteria everywhere;
  everywhere.overlap_only = false;
  const Placement p = judgePlacement(sim, 0, 60, truth, everywhere);
  EXPECT_TRUE(p.placed()) << p.describe();
  EXPECT_GT(p.judged_share, 0.95);
}

struct FlatCase {
  double shift_px;  // in frame pixels
  double working_scale;
  bool placed;
};

TEST(Placement, OnAFlatShelfIsWithinTolerancePixelsOfTheTruthEverywhere) {
  // No depth: every pixel has one true match, and the judge is "within 1.5 working px".
  const Scene& shelf = testing::smallShelf();
  const CameraSpec camera = testing::smallCamera();
  const Pose a{600, 450, 500, 0, 0, 0}, b{680, 440, 520, 0.02, 0, 0.01};
  const cv::Matx33d truth = frameBFromFrameA(frameFromScene(camera, a), frameFromScene(camera, b));
  for (const FlatCase& c : {FlatCase{0, 1, true}, FlatCase{1.2, 1, true}, FlatCase{1.8, 1, false},
                            FlatCase{2.8, 0.5, true}, FlatCase{3.2, 0.5, false}}) {
    PlacementCriteria criteria;
    criteria.working_scale = c.working_scale;
    const Placement p = judgePlacement(shelf, camera, a, b, shifted(c.shift_px, 0) * truth, criteria);
    EXPECT_EQ(p.placed(), c.placed) << c.shift_px << " px at " << c.working_scale << ": " << p.describe();
    EXPECT_EQ(p.parallax_px, 0.0);
    EXPECT_NEAR(p.worst_error_px, c.shift_px * c.working_scale, 1e-6);
  }
}

TEST(Placement, WorkingPixelsConvertToFramePixels) {
  const cv::Matx33d working = shifted(2, -1) * cv::Matx33d(1.01, 0, 0, 0, 0.99, 0, 1e-4, 0, 1);
  const cv::Matx33d frame = inFramePixels(working, 0.5);
  // A frame pixel p is the working pixel p / 2.
  const cv::Vec3d w = working * cv::Vec3d(50, 80, 1), f = frame * cv::Vec3d(100, 160, 1);
  EXPECT_NEAR(f[0] / f[2], 2 * w[0] / w[2], 1e-9);
  EXPECT_NEAR(f[1] / f[2], 2 * w[1] / w[2], 1e-9);
}

TEST(Placement, RefusesCriteriaThatMeanNothing) {
  const Simulation sim = deepWalk(PathKind::Robot, 10);
  for (auto spoil : std::vector<std::function<void(PlacementCriteria&)>>{
           [](PlacementCriteria& c) { c.working_scale = 0; },
           [](PlacementCriteria& c) { c.tolerance_px = -1; },
           [](PlacementCriteria& c) { c.min_support = 1.5; },
           [](PlacementCriteria& c) { c.grid_px = 0; }}) {
    PlacementCriteria criteria;
    spoil(criteria);
    EXPECT_THROW(judgePlacement(sim, 0, 1, sim.frameBFromFrameA(0, 1), criteria), Error);
  }
}

}  // namespace
}  // namespace shelfsim
