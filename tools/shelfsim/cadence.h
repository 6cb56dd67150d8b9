#pragma once
#include <vector>

#include "shelfsim/simulation.h"

namespace shelfsim {

// The photo screen hands its engine about four of the camera's frames a second.
inline constexpr double kPhotoScreenRateHz = 4.0;

// The video screen analyses every third camera frame.
inline constexpr int kVideoTrackEvery = 3;

// The frames a consumer sampling `rate_hz` times a second is handed: for each tick k / rate_hz,
// the first frame at or after it. Throws Error for a rate that is not positive.
std::vector<int> framesAtRate(const Simulation& simulation, double rate_hz);

// Frames 0, n, 2n, ... Throws Error for n < 1.
std::vector<int> everyNthFrame(const Simulation& simulation, int n);

}  // namespace shelfsim
