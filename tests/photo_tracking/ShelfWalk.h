#pragma once

// A user walking a simulated shelf with the photo series, and what the engine made of it, judged
// against the simulation's truth: every shot and live registration by the simulation's placement
// judge, the hint boxes against the front plane, and how much of the walked shelf the shots cover.
#include <algorithm>
#include <array>
#include <charconv>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Sequence.h"
#include "photo/cpp/ImagesStitch.h"
#include "photo/cpp/StitchResultCode.h"
#include "shelfsim/cadence.h"
#include "shelfsim/nv12.h"
#include "shelfsim/placement.h"

namespace photo_tracking_test {

// The phone's frames and the registration frame the engine works in.
inline const cv::Size kWalkFrame(360, 640);
inline const cv::Size2f kWalkView(180, 320);

// One walk: the shelf, the path and what the photo screen hands the engine.
struct WalkSpec {
  std::string name;
  shelfsim::PathKind path = shelfsim::PathKind::PanRight;
  bool depth = false;       // facings 3 to 40 cm behind the shelf edges, seen from 1.2 m
  int facings = 1;          // each product 1 to `facings` times side by side
  bool blank_band = false;  // a plain stretch wider than a view, from 500 mm
  bool passer_by = false;   // crossing from 30 % to 40 % of the walk
  double seconds = 20;      // the walk's length
  double rate_hz = 30;      // frames a second handed to the engine; the camera records 30
  std::uint64_t seed = 1;
};

inline std::string walkName(const WalkSpec& s) {
  return s.name + (s.rate_hz < 30 ? " at 4 fps" : " at 30 fps") + " seed " + std::to_string(s.seed);
}

inline void PrintTo(const WalkSpec& s, std::ostream* out) { *out << walkName(s); }

// The simulation of a walk and the frames the engine is handed, as the camera delivers them (NV12)
// and the photo-series camera turns them into BGRA.
class ShelfWalk {
 public:
  explicit ShelfWalk(const WalkSpec& s) : spec_(s), sim_(simulation(s)), handed_(shelfsim::framesAtRate(sim_, s.rate_hz)) {
    for (int i : handed_) {
      cv::Mat bgra;
      cv::cvtColor(shelfsim::bgrFromNv12(sim_.renderNv12(sim_.frame(i))), bgra, cv::COLOR_BGR2BGRA);
      bgra_.push_back(bgra);
    }
  }

  const WalkSpec& spec() const { return spec_; }
  const shelfsim::Simulation& sim() const { return sim_; }
  const std::vector<int>& handed() const { return handed_; }
  const cv::Mat& bgra(size_t k) const { return bgra_[k]; }
  double fps() const { return sim_.camera().fps; }

  // Frame b from frame a in the registration frame, for the shelf edges' plane.
  cv::Matx33d smallBFromSmallA(int a, int b) const {
    const cv::Matx33d small_from_working = smallFromWorking(kWalkFrame.width);
    return small_from_working * sim_.frameBFromFrameA(a, b) * small_from_working.inv();
  }

  // The judge's verdict on `small_b_from_a`, made between the registration frames of frames a and b.
  shelfsim::Placement judge(int a, int b, const cv::Mat& small_b_from_a) const {
    cv::Matx33d h;
    small_b_from_a.convertTo(cv::Mat(3, 3, CV_64F, h.val), CV_64F);
    const cv::Matx33d small_from_working = smallFromWorking(kWalkFrame.width);
    shelfsim::PlacementCriteria criteria;
    criteria.working_scale = 0.5;
    return shelfsim::judgePlacement(sim_, a, b, small_from_working.inv() * h * small_from_working, criteria);
  }

  // The stretch of the shelf edges' plane (scene x, mm) that frame i shows along its middle row.
  std::pair<double, double> shows(int i) const {
    const cv::Matx33d scene_from_frame = sim_.frame(i).frame_from_scene.inv();
    const double y = (kWalkFrame.height - 1) / 2.0;
    const cv::Point2d left = apply(scene_from_frame, {0, y});
    const cv::Point2d right = apply(scene_from_frame, {kWalkFrame.width - 1.0, y});
    return {std::min(left.x, right.x), std::max(left.x, right.x)};
  }

  // The stretch the walk passes: what all its frames show together.
  std::pair<double, double> walked() const {
    std::pair<double, double> range{1e9, -1e9};
    for (int i = 0; i < sim_.frameCount(); ++i) {
      const auto [from, to] = shows(i);
      range = {std::min(range.first, from), std::max(range.second, to)};
    }
    return range;
  }

 private:
  static shelfsim::Simulation simulation(const WalkSpec& s) {
    const shelfsim::CameraSpec camera{kWalkFrame.width, kWalkFrame.height, 30.0, s.depth ? 0.0 : 480.0};
    const shelfsim::BlankBand band = s.blank_band ? shelfsim::BlankBand{500, 400} : shelfsim::BlankBand{};
    shelfsim::SceneSpec scene_spec{1400.0, 900.0, 1.5};
    shelfsim::Framing framing;
    if (s.depth) {
      // A shelf seen from 1.2 m: the view spans 1.2 m of it.
      scene_spec = {3200.0, 2400.0, 1.0, shelfsim::kShelfDepth, s.facings};
      framing = {1200.0, shelfsim::kShelfDepth.wall_mm};
    }
    scene_spec.facings = s.facings;
    const shelfsim::Scene scene = shelfsim::Scene::shelf(s.seed, scene_spec, band);
    const shelfsim::CameraPath path =
        presetPath(s.path, scene.widthMm(), scene.heightMm(), camera, s.seconds, s.seed, {}, framing);
    const shelfsim::Simulation sim(scene, camera, path, static_cast<int>(s.seconds * camera.fps) + 1, s.seed);
    if (!s.passer_by) return sim;
    return sim.withOccluder(shelfsim::passerBy(sim.path(), camera, {0.3 * s.seconds, 0.4 * s.seconds}, s.seed));
  }

  WalkSpec spec_;
  shelfsim::Simulation sim_;
  std::vector<int> handed_;
  std::vector<cv::Mat> bgra_;
};

// One shot of a series: the frame it shows, the one it was registered on, and the verdict.
struct WalkShot {
  int frame = 0, anchor = -1;
  double corner_error = 0;  // registration frame pixels, at the view's corners (front plane)
  shelfsim::Placement placement;
};

// What one series through the engine gave.
struct WalkSeries {
  std::string answers;          // every call's code, hint box and shot homography, one line each
  std::vector<uchar> panorama;  // the final panorama's bytes
  std::vector<WalkShot> shots;  // in order; the first has no anchor
  int refused = 0, hints = 0;
  double worst_hint = 0;        // hint box corners against the front plane, registration frame pixels
  std::string worst_hint_at;
  int live_judged = 0;          // live registrations judged, and those misplaced
  std::vector<std::string> live_misplaced;

  std::vector<std::string> misplacedShots() const {
    std::vector<std::string> out;
    for (const WalkShot& s : shots) {
      if (s.anchor >= 0 && !s.placement.placed())
        out.push_back("shot of frame " + std::to_string(s.frame) + " on " + std::to_string(s.anchor) + ": " +
                      s.placement.describe());
    }
    return out;
  }

  // The share of [from, to] (scene x, mm) the shots show.
  double coverage(const ShelfWalk& walk, double from, double to) const {
    std::vector<std::pair<double, double>> shown;
    for (const WalkShot& s : shots) shown.push_back(walk.shows(s.frame));
    std::sort(shown.begin(), shown.end());
    double covered = 0, reach = from;
    for (const auto& [a, b] : shown) {
      const double start = std::max(a, reach), end = std::min(b, to);
      if (end > start) covered += end - start;
      reach = std::max(reach, std::min(b, to));
    }
    return to > from ? covered / (to - from) : 0;
  }
};

inline void appendNumber(std::string& out, float v) {
  std::array<char, 32> text{};
  out += ' ';
  out.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), v).ptr);
}

// The user takes the next shot once less than this percent of the last one is in view ...
inline constexpr int kTakeBelowOverlap = 60;
// ... and gives up after this long without a hint box.
inline constexpr double kGiveUpSeconds = 2.5;

// A user walking the shelf: a shot whenever the box shows less than kTakeBelowOverlap of the last
// one, and every other frame while the box is gone, until it has been gone for kGiveUpSeconds; at
// the end of the walk, a last shot of where it ends.
// With `judge_live`, every live registration is judged too (costly: for a few cases only).
inline WalkSeries walkThrough(const ShelfWalk& walk, bool judge_live = false) {
  IMS::ImagesStitch engine;
  IMS::_OUTPUTDATA out;
  WalkSeries s;
  const auto call = [&](size_t k, int action) {
    IMS::_INPUTDATA in;
    in.width = kWalkFrame.width;
    in.height = kWalkFrame.height;
    in.data = walk.bgra(k).data;
    in.action = action;
    in.frameIndex = walk.handed()[k];
    const int code = engine.ImagesStitchInterface(in, out);
    s.answers += std::to_string(action) + " " + std::to_string(code);
    if (out.isValidHintLines == 1) {
      for (int v : {out.p1x, out.p1y, out.p2x, out.p2y, out.p3x, out.p3y, out.p4x, out.p4y, out.overlap, out.status})
        s.answers += " " + std::to_string(v);
    }
    for (float v : out.homo) appendNumber(s.answers, v);
    s.answers += "\n";
    return code;
  };
  const std::array<cv::Point2d, 4> box = {
      {{0, 0}, {kWalkView.width - 1, 0}, {kWalkView.width - 1, kWalkView.height - 1}, {0, kWalkView.height - 1}}};

  call(0, IMS::RESET);
  bool take = true;
  int lost = 0;
  int last_hint = 0;
  for (size_t k = 0; k < walk.handed().size(); ++k) {
    const int frame = walk.handed()[k];
    if (frame - last_hint > kGiveUpSeconds * walk.fps()) break;
    const IMS::Tracker* tracker = engine.tracker();
    const int anchor = tracker && !tracker->currentFrames().empty() ? tracker->currentFrames().front()->m_index : -1;
    if (k + 1 == walk.handed().size() && anchor != frame) take = true;
    if (take) {
      take = false;
      if (call(k, IMS::SNAP) != IMS::kStitchOk) {
        ++s.refused;
        continue;
      }
      last_hint = frame;
      WalkShot shot;
      shot.frame = engine.tracker()->currentFrames().front()->m_index;  // the frame the shot shows
      shot.anchor = anchor;
      if (anchor >= 0) {
        const IMS::PanoFrame& added = *engine.tracker()->pano()->getFrames().back();
        shot.corner_error = cornerError(added.m_relative_homo, walk.smallBFromSmallA(shot.frame, anchor), kWalkView);
        shot.placement = walk.judge(shot.frame, anchor, added.m_relative_homo);
      }
      s.shots.push_back(shot);
      continue;
    }
    const int code = call(k, IMS::TRACK);
    if (code != IMS::kStitchOk || out.isValidHintLines != 1) {
      take = code != IMS::kStitchOk && ++lost % 2 == 0;
      continue;
    }
    ++s.hints;
    last_hint = frame;
    if (judge_live) {
      const IMS::ImsFrame& newest = *engine.tracker()->currentFrames().back();
      if (newest.m_index == frame) {
        ++s.live_judged;
        const shelfsim::Placement p = walk.judge(anchor, frame, newest.m_homo);
        if (p.verdict == shelfsim::PlacementVerdict::Misplaced)
          s.live_misplaced.push_back("frame " + std::to_string(frame) + " on " + std::to_string(anchor) + ": " + p.describe());
      }
    }
    const cv::Matx33d truth = walk.smallBFromSmallA(anchor, frame);
    const std::array<cv::Point2d, 4> reported = {{{double(out.p1x), double(out.p1y)}, {double(out.p2x), double(out.p2y)},
                                                 {double(out.p3x), double(out.p3y)}, {double(out.p4x), double(out.p4y)}}};
    for (size_t i = 0; i < 4; ++i) {
      const double error = cv::norm(reported[i] - apply(truth, box[i]));
      if (error > s.worst_hint) {
        s.worst_hint = error;
        s.worst_hint_at = "frame " + std::to_string(frame) + " against " + std::to_string(anchor);
      }
    }
    take = out.overlap < kTakeBelowOverlap;
  }
  if (!out.panorama.empty()) s.panorama.assign(out.panorama.datastart, out.panorama.dataend);
  return s;
}

}  // namespace photo_tracking_test
