// What the shelf simulator costs the suites that render many frames: painting a shelf, flat and
// in depth; rendering a frame of it at 360 x 640 and 720 x 1280 along a robot's drive; the
// per-pixel truth of a frame; judging one placement. Prints medians and the core count.
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <opencv2/core/utility.hpp>

#include "peer_comparison.h"
#include "shelfsim/placement.h"
#include "shelfsim/simulation.h"

namespace {

constexpr int kFrames = 61;

double nowMs() { return static_cast<double>(cv::getTickCount()) * 1000.0 / cv::getTickFrequency(); }

shelfsim::SimulationSpec drive(cv::Size frame, bool deep) {
  shelfsim::SimulationSpec spec;
  spec.seed = 3;
  spec.scene = {4000, 2400, 1.0};
  if (deep) {
    spec.scene.depth = shelfsim::kShelfDepth;
    spec.scene.facings = 3;
  }
  spec.camera = {frame.width, frame.height, 30.0, 0.0};
  spec.distance_mm = 1200;
  spec.path = shelfsim::PathKind::Robot;
  spec.frames = kFrames;
  return spec;
}

void measure(cv::Size frame, bool deep) {
  const double start = nowMs();
  const shelfsim::Simulation sim(drive(frame, deep));
  const double paint = nowMs() - start;
  std::vector<double> render, truth, judge;
  for (int i = 0; i < kFrames; ++i) {
    const shelfsim::Frame f = sim.frame(i);
    double t = nowMs();
    const cv::Mat image = sim.render(f);
    render.push_back(nowMs() - t);
    t = nowMs();
    const cv::Mat depth = sim.depthMap(f);
    truth.push_back(nowMs() - t);
    if (i + 8 < kFrames) {
      t = nowMs();
      shelfsim::judgePlacement(sim, i, i + 8, sim.frameBFromFrameA(i, i + 8));
      judge.push_back(nowMs() - t);
    }
  }
  fmt::print("{}x{} {:5}: paint {:7.1f} ms ({} layers), render {:5.2f} ms, depth map {:5.2f} ms, "
             "judge {:5.2f} ms (medians)\n",
             frame.width, frame.height, deep ? "depth" : "flat", paint, sim.scene().layers().size(),
             bench::median(render), bench::median(truth), bench::median(judge));
}

}  // namespace

int main() {
  fmt::print("shelfsim, {} cores, OpenCV threads {}\n", std::thread::hardware_concurrency(),
             cv::getNumThreads());
  for (const cv::Size frame : {cv::Size(360, 640), cv::Size(720, 1280)})
    for (bool deep : {false, true}) measure(frame, deep);
  return 0;
}
