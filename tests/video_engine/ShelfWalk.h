#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include <opencv2/core.hpp>

#include "shelfsim/nv12.h"
#include "shelfsim/occluder.h"
#include "shelfsim/simulation.h"
#include "video/cpp/src/StitchConfig.h"
#include "video_replay/replayer.h"

namespace Retail::test {

// The engine's working size and the preview the tests feed it (both 9:16; half scale).
inline const cv::Size kWorking{180, 320};
inline const cv::Size kPreview{360, 640};
// Distance of the camera from the shelf.
inline constexpr double kDistanceMm = 500;
// Millimetres on the shelf per working pixel at kDistanceMm (focal length sqrt(180 x 320) = 240).
inline constexpr double kMmPerWorkingPixel = kDistanceMm / 240;
// The free-mode and grid-mode step between shot targets: min(180, 320) / 3 = 60 working pixels.
inline constexpr double kStepMm = 60 * kMmPerWorkingPixel;

// The engine configured for these walks as the facade would: working 180 x 320, preview 360 x 640,
// a 1000 x 1000 panorama, NV12 frames, gravity (or the attitude matrix with a gyroscope).
StitchConfig walkConfig(bool gyroscope = false);

// True when a tracking status says a shot is held.
bool shotHeld(const std::vector<float>& status);

// A generated shelf 2000 x 1200 mm of the given seed, with a blank band when one is given.
shelfsim::Scene shelfOfSeed(std::uint64_t seed, const shelfsim::BlankBand& band = {});

// The shelf of seed 6, built once per test run: the scene of the walks that test guidance rather
// than accuracy (accuracy is swept over many seeds).
const shelfsim::Scene& shelf();

// An upright camera kDistanceMm in front of the shelf, its view centred at (x_mm, y_mm).
shelfsim::Pose facing(double x_mm, double y_mm);

// A phone moving along the shelf: frames rendered on demand with their ground truth and the motion
// samples the engine gets (gravity, or the attitude matrix with a gyroscope).
class ShelfWalk {
 public:
  ShelfWalk(shelfsim::Pose start, std::vector<shelfsim::Waypoint> legs, bool gyroscope,
            shelfsim::Shake shake = {}, const shelfsim::Scene& scene = shelf());

  int frameCount() const { return simulation_.frameCount(); }
  double time(int frame) const { return simulation_.frame(frame).t_s; }
  // The landscape NV12 preview buffer of a frame.
  cv::Mat nv12(int frame) const;
  const shelfsim::Simulation& simulation() const { return simulation_; }
  const std::vector<video_replay::SensorSample>& samples() const { return samples_; }
  bool gyroscope() const { return gyroscope_; }

  // Sends a passer-by across the view during `crossing`, between the camera and the shelf.
  void addPasserBy(shelfsim::Crossing crossing);

  // Ground truth between two frames' working images: working(b) from working(a).
  cv::Matx33d workingBFromA(int a, int b) const;

 private:
  shelfsim::Simulation simulation_;
  std::vector<video_replay::SensorSample> samples_;
  bool gyroscope_;
};

// A phone held still at (x_mm, y_mm) for `seconds`.
ShelfWalk stillWalk(double seconds, bool gyroscope = false, double x_mm = 700, double y_mm = 600);

// Feeds every frame of the walk; `each` runs after every tracked frame with the frame's index.
void play(const ShelfWalk& walk, video_replay::Replayer& replay,
          const std::function<void(const video_replay::TrackedFrame&)>& each = {});

}  // namespace Retail::test
