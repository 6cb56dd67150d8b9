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

// A shelf in depth, tall enough for the small camera's view of its back wall from 1 to 1.2 m,
// with each product up to three times side by side; coarse, so it paints fast.
inline SceneSpec deepShelfSpec() { return {2000.0, 2300.0, 0.6, kShelfDepth, 3}; }

inline const Scene& deepShelf() {
  static const Scene scene = Scene::shelf(11, deepShelfSpec());
  return scene;
}

// The small camera walking or driving along the deep shelf, 1.1 m from its edges.
inline Simulation deepWalk(PathKind kind, int frames = 61, std::uint64_t seed = 4) {
  const CameraSpec camera = smallCamera();
  const Scene& scene = deepShelf();
  return Simulation(scene, camera,
                    presetPath(kind, scene.widthMm(), scene.heightMm(), camera,
                               (frames - 1) / camera.fps, seed, Shake{},
                               Framing{1100.0, scene.depth().wall_mm}),
                    frames, seed);
}

}  // namespace shelfsim::testing
