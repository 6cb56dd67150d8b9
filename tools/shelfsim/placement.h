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
// depth has its own. Yet every true match lies on one segment: the pixel's line of sight,
// between the nearest and the farthest depth the judged pixels show, seen from b (its
// epipolar segment). A registration that follows a real surface, or a compromise between
// several (a fit that averages neighbouring depths), lands on or near those segments; one that
// follows a repeated facing, a passer-by or nothing lands off them.
//
// Judged pixels: a grid of frame a's pixels that show the shelf; with overlap_only, those
// whose true match is visible in frame b. Distances are in working pixels (the size the
// estimate was made at). The estimate is placed when
//   1. every judged pixel lands within tolerance_px of its epipolar segment (no gross error
//      anywhere: on a flat scene the segment is the true match, so this is "every pixel
//      within tolerance_px of the truth"), and
//   2. at least min_support of the judged pixels land within support_px of their own true
//      match (it follows real surfaces of the shelf, not only the space between them).
// Too few judged pixels (min_judged_share of frame a's grid) is NoOverlap: nothing to judge.
struct PlacementCriteria {
  double working_scale = 1.0;      // working pixels per frame pixel (a 180-wide copy of a
                                   // 360-wide frame: 0.5)
  double tolerance_px = 1.5;       // working px beyond the epipolar segment, at most
  double support_px = 1.5;         // working px from the true match that counts as support
  double min_support = 0.1;        // share of the judged pixels that must support it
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
  double worst_outside_px = 0.0;  // farthest any judged pixel lands from its segment
  double support = 0.0;           // share within support_px of the true match
  double median_error_px = 0.0;   // distance to the true match
  double worst_error_px = 0.0;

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
