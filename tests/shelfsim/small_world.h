#pragma once
#include "shelfsim/scene.h"
#include "shelfsim/simulation.h"

namespace shelfsim::testing {

// A small camera over a small shelf: big enough for features, fast enough for many cases.
inline CameraSpec smallCamera() { return {360, 640, 30.0, 0.0}; }

inline const Scene& smallShelf() {
  static const Scene scene = Scene::shelf(11, {1400.0, 900.0, 1.5});
  return scene;
}

}  // namespace shelfsim::testing
