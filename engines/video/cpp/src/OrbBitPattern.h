#pragma once

#include <array>

namespace Retail {

// The 512 points of the 31 x 31 ORB test pattern as x, y values; points 2k and 2k + 1 form
// the intensity comparison of descriptor bit k.
extern const std::array<int, 1024> kOrbBitPattern31;

}  // namespace Retail
