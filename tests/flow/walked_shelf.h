// What a flow run's keyframes show of the shelf a simulated camera walked past, from the truth.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "shelfsim/placement.h"
#include "shelfsim/simulation.h"

namespace flowtest {

// The share (0 to 1) of the stretch of shelf that all frames of `simulation` swept together that
// the keyframes (frame indices) show: views measured across the shelf's front plane, along the
// row through each view's centre.
double walkedShelfCoverage(const shelfsim::Simulation& simulation, const std::vector<int>& keyframes);

// The judge's verdict on each consecutive pair of keyframes, from the delivered pano_from_kf
// homographies (one per keyframe, frames' full-size pixels); `working_scale` is the feature
// image's width over the frame's.
std::vector<shelfsim::Placement> judgeKeyframePairs(const shelfsim::Simulation& simulation,
                                                    const std::vector<int>& keyframes,
                                                    const std::vector<cv::Matx33d>& pano_from_kf,
                                                    double working_scale);

}  // namespace flowtest
