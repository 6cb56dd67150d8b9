#pragma once

#include "shelfsim/simulation.h"

namespace test_support {

// The photo series' walk along a shelf: seed 7, 300 frames (10 s at 30 fps) of 360 x 640 stepping
// right a third of the view at a time and holding still after each step (holds at about 0-2, 3-4,
// 5-6, 7-8 and 9-10 s).
inline shelfsim::SimulationSpec stepRightWalk() {
  shelfsim::SimulationSpec spec;
  spec.seed = 7;
  spec.frames = 300;
  spec.path = shelfsim::PathKind::StepRight;
  spec.camera = {360, 640, 30.0, 0.0};
  return spec;
}

}  // namespace test_support
