#include "ShelfWalk.h"

#include <cmath>

#include "shelfsim/nv12.h"

namespace Retail::test {
namespace {

double frameCountFor(const std::vector<shelfsim::Waypoint>& legs, double fps) {
  double seconds = 0;
  for (const shelfsim::Waypoint& leg : legs) seconds += leg.move_s + leg.hold_s;
  return std::ceil(seconds * fps) + 1;
}

}  // namespace

StitchConfig walkConfig(bool gyroscope) {
  StitchConfig config;
  config.withGyroscope = gyroscope;
  config.withGravity = !gyroscope;
  config.panoWidth = 1000;
  config.panoHeight = 1000;
  config.previewWidth = kPreview.width;
  config.previewHeight = kPreview.height;
  config.useNV12 = true;
  config.width = kWorking.width;
  config.height = kWorking.height;
  return config;
}

bool shotHeld(const std::vector<float>& status) {
  return status.size() > 2 && status[0] == 1 && status[2] == 1;
}

shelfsim::Scene shelfOfSeed(std::uint64_t seed, const shelfsim::BlankBand& band) {
  return shelfsim::Scene::shelf(seed, {2000.0, 1200.0, 1.5}, band);
}

const shelfsim::Scene& shelf() {
  static const shelfsim::Scene scene = shelfOfSeed(6);
  return scene;
}

shelfsim::Pose facing(double x_mm, double y_mm) { return {x_mm, y_mm, kDistanceMm, 0.0, 0.0, 0.0}; }

ShelfWalk::ShelfWalk(shelfsim::Pose start, std::vector<shelfsim::Waypoint> legs, bool gyroscope,
                     shelfsim::Shake shake, const shelfsim::Scene& scene)
    : simulation_(scene, {kPreview.width, kPreview.height, 30.0, 0.0},
                  shelfsim::CameraPath(start, legs, shake, 5),
                  static_cast<int>(frameCountFor(legs, 30.0)), 5),
      gyroscope_(gyroscope) {
  for (const shelfsim::MotionSample& m : simulation_.motion()) {
    samples_.push_back(video_replay::sensorSample(m.t_s, m.gravity_g, m.attitude, gyroscope));
  }
}

void ShelfWalk::addPasserBy(shelfsim::Crossing crossing) {
  simulation_ = simulation_.withOccluder(
      shelfsim::passerBy(simulation_.path(), simulation_.camera(), crossing, simulation_.seed()));
}

cv::Mat ShelfWalk::nv12(int frame) const { return simulation_.renderNv12(simulation_.frame(frame)); }

cv::Matx33d ShelfWalk::workingBFromA(int a, int b) const {
  // The engine turns the landscape buffer upright and halves it: upright (x, y) lands at
  // (0.5 (x + 1), 0.5 y).
  const cv::Matx33d working_from_upright(0.5, 0, 0.5, 0, 0.5, 0, 0, 0, 1);
  return working_from_upright * simulation_.frameBFromFrameA(a, b) * working_from_upright.inv();
}

ShelfWalk stillWalk(double seconds, bool gyroscope, double x_mm, double y_mm) {
  return ShelfWalk(facing(x_mm, y_mm), {{facing(x_mm, y_mm), 0.1, seconds}}, gyroscope);
}

void play(const ShelfWalk& walk, video_replay::Replayer& replay,
          const std::function<void(const video_replay::TrackedFrame&)>& each) {
  for (int i = 0; i < walk.frameCount(); ++i) {
    const video_replay::TrackedFrame* tracked = replay.feed(i, walk.time(i), [&] { return walk.nv12(i); });
    if (tracked && each) each(*tracked);
  }
}

}  // namespace Retail::test
