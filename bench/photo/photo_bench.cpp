// The photo engine on a simulated walk along a 4 m shelf: a 360 x 640 frame tracked, a shot taken
// (at the 5th and the 20th shot), and the final panorama set beside OpenCV's cv::Stitcher in SCANS
// mode on the same shots: time, and shot-corner error against ground truth after one fitted global
// homography (so that neither is charged for the frame it chose). Prints medians and the core count.
#include <algorithm>
#include <string>
#include <thread>
#include <vector>

#include <fmt/core.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>

#include "peer_comparison.h"
#include "photo/cpp/ImagesStitch.h"
#include "photo/cpp/StitchResultCode.h"
#include "shelfsim/simulation.h"

namespace {

constexpr int kRepetitions = 5;
constexpr int kShots = 20;
// The user takes the next shot once less than this percent of the last one is in view.
constexpr int kTakeBelowOverlap = 60;
const cv::Size kFrame(360, 640);

double nowMs() { return static_cast<double>(cv::getTickCount()) * 1000.0 / cv::getTickFrequency(); }

// A hand-held walk from one end of the shelf to the other, at the photo series' 6 frames a second.
shelfsim::Simulation walk() {
  const shelfsim::Scene shelf = shelfsim::Scene::shelf(7, {4000, 900, 1.5});
  const shelfsim::Pose start{250, 450, 500, 0, 0, 0};
  shelfsim::Pose end = start;
  end.x_mm = 3750;
  constexpr int kFrames = 520;
  shelfsim::CameraPath path(start, {shelfsim::Waypoint{end, (kFrames - 1) / 6.0, 0}}, shelfsim::Shake{}, 7);
  return shelfsim::Simulation(shelf, {kFrame.width, kFrame.height, 6.0, 480.0}, path, kFrames, 7);
}

// One series through the engine: what it cost and what it produced.
struct Series {
  std::vector<double> track_ms;     // every track call
  std::vector<double> snap_ms;      // every successful shot, in order
  double total_ms = 0;              // all calls of the series
  std::vector<int> shot_frames;     // frame of the walk each shot shows
  std::vector<cv::Mat> global;      // first_from_shot of each shot (working pixels)
  int failed_snaps = 0;
};

// `bgra` as the camera hands the frames over, `rgb` as the engine stores them.
Series runSeries(const std::vector<cv::Mat>& bgra, const std::vector<cv::Mat>& rgb) {
  IMS::ImagesStitch engine(7);
  Series s;
  IMS::_OUTPUTDATA out;
  const auto call = [&](int k, int action) {
    IMS::_INPUTDATA in;
    in.width = kFrame.width;
    in.height = kFrame.height;
    in.data = bgra[static_cast<size_t>(k)].data;
    in.action = action;
    in.frameIndex = k;
    const double t0 = nowMs();
    const int code = engine.ImagesStitchInterface(in, out);
    const double ms = nowMs() - t0;
    s.total_ms += ms;
    return std::make_pair(code, ms);
  };
  call(0, IMS::RESET);
  bool take = true;
  for (int k = 0; k < static_cast<int>(bgra.size()) && static_cast<int>(s.snap_ms.size()) < kShots; ++k) {
    if (!take) {
      const auto [code, ms] = call(k, IMS::TRACK);
      if (code == IMS::kStitchOk) s.track_ms.push_back(ms);
      take = out.isValidHintLines == 1 && out.overlap < kTakeBelowOverlap;
      continue;
    }
    const auto [code, ms] = call(k, IMS::SNAP);
    if (code != IMS::kStitchOk) {
      ++s.failed_snaps;
      continue;
    }
    s.snap_ms.push_back(ms);
    // The shot shows this frame unless its tracking step kept no new one: then the newest kept.
    const IMS::PanoFrame& shot = *engine.tracker()->pano()->getFrames().back();
    int frame = k;
    while (frame > 0 && cv::norm(shot.m_shot_img, rgb[static_cast<size_t>(frame)], cv::NORM_INF) != 0) --frame;
    s.shot_frames.push_back(frame);
    take = false;
  }
  for (const IMS::PanoFrame* shot : engine.tracker()->pano()->getFrames()) s.global.push_back(shot->m_global_homo.clone());
  return s;
}

std::vector<cv::Point2f> corners() {
  const float w = static_cast<float>(kFrame.width - 1);
  const float h = static_cast<float>(kFrame.height - 1);
  return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

}  // namespace

int main() {
  fmt::print("photo_bench: cores {}, OpenCV threads {}\n", std::thread::hardware_concurrency(), cv::getNumThreads());
  const shelfsim::Simulation sim = walk();
  std::vector<cv::Mat> bgra, rgb;
  for (int k = 0; k < sim.frameCount(); ++k) {
    bgra.push_back(sim.renderBgra(sim.frame(k)));
    rgb.emplace_back();
    cv::cvtColor(bgra.back(), rgb.back(), cv::COLOR_BGRA2RGB);
  }

  std::vector<double> track, snap5, snap20, engine_total;
  Series last;
  for (int r = 0; r < kRepetitions; ++r) {
    last = runSeries(bgra, rgb);
    track.insert(track.end(), last.track_ms.begin(), last.track_ms.end());
    if (last.snap_ms.size() >= 5) snap5.push_back(last.snap_ms[4]);
    if (last.snap_ms.size() >= 20) snap20.push_back(last.snap_ms[19]);
    engine_total.push_back(last.total_ms);
  }
  fmt::print("series: {} shots, {} refused, {} tracked frames per run, {} runs\n", last.snap_ms.size(), last.failed_snaps,
             last.track_ms.size(), kRepetitions);
  fmt::print("track 360x640      median {:8.2f} ms   (target <= 3)\n", bench::median(track));
  fmt::print("snap, 5th shot     median {:8.2f} ms   (target <= 120)\n", bench::median(snap5));
  fmt::print("snap, 20th shot    median {:8.2f} ms\n", bench::median(snap20));

  // The same shots, as the camera delivered them, through cv::Stitcher in SCANS mode.
  std::vector<cv::Mat> shots;
  for (const int k : last.shot_frames) shots.push_back(sim.render(sim.frame(k)));
  std::vector<double> stitcher_ms;
  cv::Ptr<cv::Stitcher> stitcher = cv::Stitcher::create(cv::Stitcher::SCANS);
  cv::Stitcher::Status status = cv::Stitcher::OK;
  for (int r = 0; r < 3; ++r) {
    stitcher = cv::Stitcher::create(cv::Stitcher::SCANS);
    cv::Mat pano;
    const double t0 = nowMs();
    status = stitcher->stitch(shots, pano);
    stitcher_ms.push_back(nowMs() - t0);
  }

  std::vector<std::vector<cv::Point2f>> truth, ours;
  for (size_t i = 0; i < last.shot_frames.size(); ++i) {
    std::vector<cv::Point2f> t, o;
    cv::perspectiveTransform(corners(), t, cv::Mat(sim.frameBFromFrameA(last.shot_frames[i], last.shot_frames[0])));
    cv::perspectiveTransform(corners(), o, last.global[i]);
    truth.push_back(t);
    ours.push_back(o);
  }
  const auto [ours_median, ours_max] = bench::cornerErrors(ours, truth);
  fmt::print("final panorama ({} shots)\n", shots.size());
  fmt::print("  engine series  median {:8.1f} ms in all calls   corner error median {:5.2f} px, max {:6.2f} px\n",
             bench::median(engine_total), ours_median, ours_max);
  if (status != cv::Stitcher::OK) {
    fmt::print("  cv::Stitcher   failed with status {} after {:.1f} ms\n", static_cast<int>(status), bench::median(stitcher_ms));
    return 0;
  }
  std::vector<int> used;
  const std::vector<std::vector<cv::Point2f>> theirs = bench::peerPlacedCorners(*stitcher, corners(), used);
  std::vector<std::vector<cv::Point2f>> their_truth;
  for (int j : used) their_truth.push_back(truth[static_cast<size_t>(j)]);
  const auto [their_median, their_max] = bench::cornerErrors(theirs, their_truth);
  fmt::print("  cv::Stitcher   median {:8.1f} ms              corner error median {:5.2f} px, max {:6.2f} px ({} of {} shots kept)\n",
             bench::median(stitcher_ms), their_median, their_max, used.size(), shots.size());
  fmt::print("  time ratio engine / cv::Stitcher: {:.2f}\n", bench::median(engine_total) / bench::median(stitcher_ms));
  return 0;
}
