// The engine on the stretches of a real shelf that break registration, against ground truth: a
// blank band wider than a view, a passer-by close to the camera, a walk that turns back; at the
// camera's 30 frames a second and at the photo screen's four. Every shot is within a pixel of the
// truth or refused, no hint box handed out is off by more than 3 pixels, and every run repeats the
// first byte for byte, whatever the thread count.
#include <algorithm>
#include <array>
#include <charconv>
#include <functional>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgproc.hpp>

#include "Sequence.h"
#include "photo/cpp/ImagesStitch.h"
#include "photo/cpp/StitchResultCode.h"
#include "shelfsim/cadence.h"
#include "shelfsim/nv12.h"
#include "shelfsim/placement.h"


namespace {

using photo_tracking_test::apply;
using photo_tracking_test::cornerError;
using photo_tracking_test::smallFromWorking;

const cv::Size kFrame(360, 640);
const cv::Size2f kView(180, 320);  // the registration frame
// The user takes the next shot once less than this percent of the last one is in view ...
constexpr int kTakeBelowOverlap = 60;
// ... and gives up after this long without a hint box.
constexpr double kGiveUpSeconds = 2.5;

struct Stretch {
  const char* name;
  bool blank_band;  // 400 mm of plain shelf back, wider than a view, from 500 mm
  bool passer_by;   // crossing from 30 % to 40 % of the walk
  shelfsim::PathKind path;
  double seconds;  // the walk's length
  double rate_hz;  // frames a second handed to the engine; the camera records 30
  std::uint64_t seed;
};

std::string caseName(const Stretch& s) {
  return std::string(s.name) + (s.rate_hz < 30 ? " at 4 fps" : " at 30 fps") + " seed " + std::to_string(s.seed);
}

// A walk over the 1.4 m test shelf with a 360 x 640 phone, and the frames the engine is handed, as
// the camera delivers them (NV12) and the photo-series camera turns them into BGRA.
class Walk {
 public:
  explicit Walk(const Stretch& s) : sim_(simulation(s)), handed_(shelfsim::framesAtRate(sim_, s.rate_hz)) {
    for (int i : handed_) {
      cv::Mat bgra;
      cv::cvtColor(shelfsim::bgrFromNv12(sim_.renderNv12(sim_.frame(i))), bgra, cv::COLOR_BGR2BGRA);
      bgra_.push_back(bgra);
    }
  }

  const std::vector<int>& handed() const { return handed_; }
  const cv::Mat& bgra(size_t k) const { return bgra_[k]; }
  double fps() const { return sim_.camera().fps; }
  const shelfsim::Simulation& sim() const { return sim_; }

  // Frame b from frame a in the registration frame.
  cv::Matx33d smallBFromSmallA(int a, int b) const {
    const cv::Matx33d small_from_working = smallFromWorking(kFrame.width);
    return small_from_working * sim_.frameBFromFrameA(a, b) * small_from_working.inv();
  }

 private:
  static shelfsim::Simulation simulation(const Stretch& s) {
    const shelfsim::CameraSpec camera{kFrame.width, kFrame.height, 30.0, 480.0};
    const shelfsim::BlankBand band = s.blank_band ? shelfsim::BlankBand{500, 400} : shelfsim::BlankBand{};
    const shelfsim::Scene scene = shelfsim::Scene::shelf(s.seed, {1400.0, 900.0, 1.5}, band);
    const shelfsim::CameraPath path = presetPath(s.path, scene.widthMm(), scene.heightMm(), camera, s.seconds, s.seed);
    const shelfsim::Simulation sim(scene, camera, path, static_cast<int>(s.seconds * camera.fps) + 1, s.seed);
    if (!s.passer_by) return sim;
    return sim.withOccluder(shelfsim::passerBy(sim.path(), camera, {0.3 * s.seconds, 0.4 * s.seconds}, s.seed));
  }

  shelfsim::Simulation sim_;
  std::vector<int> handed_;
  std::vector<cv::Mat> bgra_;
};

// What one series through the engine gave, and how far it was from the truth.
struct Series {
  std::string answers;          // every call's code, hint box and shot homography, one line each
  std::vector<uchar> panorama;  // the final panorama's bytes
  int shots = 0, refused = 0, hints = 0;
  double worst_shot = 0, worst_hint = 0;
  std::string worst_shot_at, worst_hint_at;
};

void appendNumber(std::string& out, float v) {
  std::array<char, 32> text{};
  out += ' ';
  out.append(text.data(), std::to_chars(text.data(), text.data() + text.size(), v).ptr);
}

// A user walking the shelf: a shot whenever the box shows less than kTakeBelowOverlap of the last
// one, and every other frame while the box is gone, until it has been gone for kGiveUpSeconds.
}  // namespace
namespace IMS { extern std::function<void(int, int, const cv::Mat&, const char*)> g_photo_debug_fit; }
namespace {
Series walkThrough(const Walk& walk) {
  IMS::g_photo_debug_fit = [&](int shot, int anchor, const cv::Mat& H, const char* what) {
    cv::Matx33d h; H.convertTo(cv::Mat(3, 3, CV_64F, h.val), CV_64F);
    const cv::Matx33d s = smallFromWorking(kFrame.width);
    shelfsim::PlacementCriteria c; c.working_scale = 0.5;
    const shelfsim::Placement p = shelfsim::judgePlacement(walk.sim(), shot, anchor, s.inv() * h * s, c);
    std::fprintf(stderr, "   %s %d on %d: error %.2f px judge %s\n", what, shot, anchor, cornerError(H, walk.smallBFromSmallA(shot, anchor), kView), p.describe().c_str());
  };
  IMS::ImagesStitch engine;
  IMS::_OUTPUTDATA out;
  Series s;
  const auto call = [&](size_t k, int action) {
    IMS::_INPUTDATA in;
    in.width = kFrame.width;
    in.height = kFrame.height;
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
  const std::array<cv::Point2d, 4> box = {{{0, 0}, {kView.width - 1, 0}, {kView.width - 1, kView.height - 1}, {0, kView.height - 1}}};

  call(0, IMS::RESET);
  bool take = true;
  int lost = 0;
  int last_hint = 0;
  for (size_t k = 0; k < walk.handed().size(); ++k) {
    const int frame = walk.handed()[k];
    if (frame - last_hint > kGiveUpSeconds * walk.fps()) break;
    const IMS::Tracker* tracker = engine.tracker();
    const int anchor = tracker && !tracker->currentFrames().empty() ? tracker->currentFrames().front()->m_index : -1;
    if (take) {
      take = false;
      if (call(k, IMS::SNAP) != IMS::kStitchOk) {
        ++s.refused;
        continue;
      }
      ++s.shots;
      last_hint = frame;
      const int shot = engine.tracker()->currentFrames().front()->m_index;  // the frame the shot shows
      if (anchor < 0) continue;
      const IMS::PanoFrame& added = *engine.tracker()->pano()->getFrames().back();
      const double error = cornerError(added.m_relative_homo, walk.smallBFromSmallA(shot, anchor), kView);
      if (error > s.worst_shot) {
        s.worst_shot = error;
        s.worst_shot_at = "shot of frame " + std::to_string(shot) + " on " + std::to_string(anchor);
      }
      continue;
    }
    const int code = call(k, IMS::TRACK);
    if (code != IMS::kStitchOk || out.isValidHintLines != 1) {
      take = code != IMS::kStitchOk && ++lost % 2 == 0;
      continue;
    }
    ++s.hints;
    last_hint = frame;
    const cv::Matx33d truth = walk.smallBFromSmallA(anchor, frame);
    const std::array<cv::Point2d, 4> reported = {{{double(out.p1x), double(out.p1y)}, {double(out.p2x), double(out.p2y)},
                                                 {double(out.p3x), double(out.p3y)}, {double(out.p4x), double(out.p4y)}}};
    double hint_error = 0;
    for (size_t i = 0; i < 4; ++i) hint_error = std::max(hint_error, cv::norm(reported[i] - apply(truth, box[i])));
    std::fprintf(stderr, "   hint %d on %d: error %.2f px\n", frame, anchor, hint_error);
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

class HardStretch : public ::testing::TestWithParam<Stretch> {};

TEST_P(HardStretch, EveryShotWithinAPixelOrRefusedEveryHintWithinThreeAndTheSameBytesEveryRun) {
  const Walk walk(GetParam());
  const int threads = cv::getNumThreads();
  const Series first = walkThrough(walk);
  std::printf("%-34s %2d shots, %2d refused, %3d hints; worst shot %.2f px (%s), worst hint %.2f px (%s)\n",
              caseName(GetParam()).c_str(), first.shots, first.refused, first.hints, first.worst_shot,
              first.worst_shot_at.c_str(), first.worst_hint, first.worst_hint_at.c_str());
  EXPECT_LE(first.worst_shot, 1.0) << first.worst_shot_at;
  EXPECT_LE(first.worst_hint, 3.0) << first.worst_hint_at;
  EXPECT_GE(first.shots, 2) << "a walk that shows nothing";

  for (const int n : {1, 3}) {
    cv::setNumThreads(n);
    const Series again = walkThrough(walk);
    EXPECT_EQ(again.answers, first.answers) << n << " threads";
    EXPECT_TRUE(again.panorama == first.panorama) << n << " threads";
  }
  cv::setNumThreads(threads);
}

std::vector<Stretch> stretches() {
  // Walks a user holding a phone can follow at four frames a second; at 30, the stretches come quicker.
  std::vector<Stretch> all;
  for (const std::uint64_t seed : {1, 2, 3}) {
    for (const double rate : {30.0, shelfsim::kPhotoScreenRateHz}) {
      const double seconds = rate < 30 ? 20 : 10;
      all.push_back({"blank band", true, false, shelfsim::PathKind::PanRight, seconds, rate, seed});
      all.push_back({"passer-by", false, true, shelfsim::PathKind::PanRight, seconds, rate, seed});
    }
    all.push_back({"back and forth", false, false, shelfsim::PathKind::BackAndForth, 30, shelfsim::kPhotoScreenRateHz, seed});
  }
  return all;
}

INSTANTIATE_TEST_SUITE_P(Walks, HardStretch, ::testing::ValuesIn(stretches()), [](const auto& info) {
  std::string name = caseName(info.param);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
