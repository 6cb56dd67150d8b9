#include "shelfsim/cadence.h"

#include <cmath>

#include "shelfsim/error.h"

namespace shelfsim {

std::vector<int> framesAtRate(const Simulation& simulation, double rate_hz) {
  if (!(rate_hz > 0) || !std::isfinite(rate_hz))
    throw Error("a frame rate to sample at must be positive");
  const double fps = simulation.camera().fps;
  std::vector<int> frames;
  // Ticks from integer counts, never accumulated; the tolerance keeps a frame on a tick.
  for (int k = 0;; ++k) {
    const int i = int(std::ceil(k * fps / rate_hz - 1e-9));
    if (i >= simulation.frameCount()) break;
    if (frames.empty() || i > frames.back()) frames.push_back(i);
  }
  return frames;
}

std::vector<int> everyNthFrame(const Simulation& simulation, int n) {
  if (n < 1) throw Error("every n-th frame needs n of at least 1");
  std::vector<int> frames;
  for (int i = 0; i < simulation.frameCount(); i += n) frames.push_back(i);
  return frames;
}

}  // namespace shelfsim
