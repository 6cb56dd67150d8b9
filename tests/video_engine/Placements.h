#pragma once

#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "ShelfWalk.h"
#include "video_replay/replayer.h"

namespace Retail::test {

// Initialises the process's engine through the facade as the video screen does, at the sizes of
// the walks: gravity, or the attitude matrix with a gyroscope.
int initFacade(Marvane& engine, bool gyroscope);

// The working-image corners' largest distance between their images under a and under b.
double cornerError(const cv::Matx33d& a, const cv::Matx33d& b);

// Each shot's placement as "info.json" records it: plane_from_shot (free mode: homographyOfPano;
// grid mode: from the pose).
std::vector<cv::Matx33d> placements(const nlohmann::json& info, bool freeMode);

// How far each shot's placement is from the ground truth, in working pixels: against the shot
// before it, and against the first shot (the chain's drift).
struct PlacementErrors {
  std::vector<double> pairwise;  // [i]: shot i against shot i - 1 (0 for the first shot)
  std::vector<double> chained;   // [i]: shot i against shot 0
};

// The errors of the shots "info.json" lists, taken at the frames the replay stitched with success.
PlacementErrors placementErrors(const ShelfWalk& walk, const video_replay::Replayer& replay,
                                const nlohmann::json& info, bool freeMode);

}  // namespace Retail::test
