#pragma once
#include <string>

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/scene.h"
#include "shelfsim/simulation.h"

namespace shelfsim {

// The one judge of an estimated b_from_a homography against a scene's ground truth, for
// scenes with depth and flat ones alike.
//
// On a shelf with depth no homography maps every pixel of a to its true match in b: each
// depth has its own. Every true match does lie on one segment, though: the pixel's line of
// sight between the nearest and the farthest depth the judged pixels show, seen from b (its
// epipolar segment, of length L). A registration that follows a real surface, or a compromise
// between several (a fit that averages neighbouring depths), puts many pixels on their true
// match and the rest near their segments; one that follows a repeated facing, a passer-by or
// nothing puts almost none on their true match.
//
// Judged pixels: a grid of frame a's pixels that show the shelf; with overlap_only, only those
// whose true match is visible in frame b. Distances are in working pixels (the size the
// estimate was made at). The estimate is placed when
//   1. support: at least min_support of the judged pixels land within support_px of their own
//      true match (it follows real surfaces of the shelf), and
//   2. no gross error: no judged pixel lands farther from its segment than tolerance_px plus
//      the segment's own length L (no part of the overlap strays further beyond the shelf's
//      depth range than depth itself spreads the truth).
// On a flat scene every segment is a point (L = 0): rule 2 is "every judged pixel within
// tolerance_px of its true match", and rule 1 follows from it.
// Too few judged pixels (min_judged_share of frame a's grid) is NoOverlap: nothing to judge.
//
// Why this judge. Measured on robot and walk pairs 40 to 310 mm apart at 1 and 1.5 m (1152
// ORB + RANSAC fits at 1 to 4 px, with and without least-squares refits):
// - "within 1.5 px of one depth plane over all that plane's pixels" (the plane error below)
//   accepts 10 % of them: a fit averages the depths of its inliers and follows no one plane;
// - "every pixel within 1.5 px of its segment" accepts 53 %: plain 8-degree-of-freedom fits
//   stray 2 to 10 px beyond the segments where the overlap has no inliers, along the segments
//   and across them alike (only 69 % of the fits placed here stay within 1.5 px across);
// - this judge accepts 96 %. The rest put no pixel near its true match (they followed a
//   repeated facing: median errors 26 to 43 px) or stray up to 40 px further than depth
//   explains. Estimates one facing (50 to 150 mm) away from a depth plane get support 0.00
//   whenever they leave the segments; the ones that stay on them are the true homography of
//   another depth in range, and are placed as that depth's surfaces are (11 % of them).
//   A shelf edge's strip alone gives a truth support 0.12 to 0.19.
struct PlacementCriteria {
  double working_scale = 1.0;      // working pixels per frame pixel (a 180-wide copy of a
                                   // 360-wide frame: 0.5)
  double support_px = 1.5;         // working px from the true match that counts as support
  double min_support = 0.05;       // share of the judged pixels that must support it
  double tolerance_px = 1.5;       // working px beyond a segment, on top of its length
  double min_judged_share = 0.02;  // of frame a's grid, below which nothing is judged
  int grid_px = 4;                 // frame pixels between judged pixels, both directions
  bool overlap_only = true;        // false: every pixel of a that shows the shelf, carried
                                   // into b's image plane even beyond its frame or hidden
                                   // there (to place a shot against a far reference)
};

enum class PlacementVerdict { Placed, Misplaced, NoOverlap };

// The verdict and what it rests on; distances in working pixels.
struct Placement {
  PlacementVerdict verdict = PlacementVerdict::NoOverlap;
  int judged = 0;                 // judged pixels
  double judged_share = 0.0;      // of frame a's grid
  double nearest_mm = 0.0;        // depth range the judged pixels show
  double farthest_mm = 0.0;
  double parallax_px = 0.0;       // the longest epipolar segment: how far depth alone spreads
                                  // the true matches
  double support = 0.0;           // share within support_px of the true match (rule 1)
  double worst_excess_px = 0.0;   // largest distance from a segment beyond its length (rule 2)
  double worst_outside_px = 0.0;  // largest distance from a segment
  double median_error_px = 0.0;   // distance to the true match
  double worst_error_px = 0.0;
  double plane_error_px = 0.0;    // for comparison: over the depths that hold a tenth of the
                                  // judged pixels or more, the smallest largest error on one
                                  // depth's pixels (HUGE_VAL when no depth holds a tenth)

  bool placed() const { return verdict == PlacementVerdict::Placed; }
  // One line for test messages: the verdict and the numbers above.
  std::string describe() const;
};

// Judges `b_from_a` (frame a's pixels to frame b's, at the frames' full size) between frames a
// and b of the simulation; pixels the occluder covers in either frame are not judged.
Placement judgePlacement(const Simulation& simulation, int a, int b, const cv::Matx33d& b_from_a,
                         const PlacementCriteria& criteria = {});

// The same between views of `scene` from two poses through one camera (shots that are not
// frames of a simulation).
Placement judgePlacement(const Scene& scene, const CameraSpec& camera, const Pose& pose_a,
                         const Pose& pose_b, const cv::Matx33d& b_from_a,
                         const PlacementCriteria& criteria = {});

// An estimate made between copies of the frames scaled by `working_scale`, in the frames' own
// pixels: S⁻¹ · working_b_from_a · S with S = diag(scale, scale, 1).
cv::Matx33d inFramePixels(const cv::Matx33d& working_b_from_a, double working_scale);

}  // namespace shelfsim
