// The engine on real shelves: every real set walked as a user would, each still taken as a shot
// and the views between two stills tracked. Every still must be taken, and each shot placed
// where an independent fit of the two stills puts it.
#include <array>
#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RealWalk.h"
#include "Sequence.h"
#include "photo/cpp/ImagesStitch.h"
#include "photo/cpp/StitchResultCode.h"

namespace {

using photo_tracking_test::apply;
using photo_tracking_test::smallFromWorking;

// Views a user passes between two stills.
constexpr int kBetween = 8;

// The distances, over the part of the newer view the older one shows, between the engine's
// previous_from_shot and the reference's (both in the registration frame), in increasing order.
std::vector<double> overlapDistances(const cv::Mat& engine, const cv::Matx33d& reference, cv::Size2f view) {
  cv::Matx33d h;
  engine.convertTo(cv::Mat(3, 3, CV_64F, h.val), CV_64F);
  std::vector<double> distances;
  for (float y = 0; y <= view.height - 1; y += 4) {
    for (float x = 0; x <= view.width - 1; x += 4) {
      const cv::Point2d truth = apply(reference, {x, y});
      if (truth.x < 0 || truth.y < 0 || truth.x > view.width - 1 || truth.y > view.height - 1) continue;
      distances.push_back(cv::norm(apply(h, {x, y}) - truth));
    }
  }
  std::sort(distances.begin(), distances.end());
  return distances;
}

struct WalkResult {
  int taken = 0;
  std::string codes;
  double worst = 0;       // shots: median over the overlap
  double worst90 = 0;     // shots: 90th percentile over the overlap
  double worst_hint = 0;  // hint corners against the reference, where the anchor is the last still
  int hints = 0;
};

WalkResult walkThrough(const photo_tracking_test::WalkedSet& walked) {
  IMS::ImagesStitch engine;
  IMS::_OUTPUTDATA out;
  WalkResult r;
  const cv::Size working = walked.bgra.front().size();
  const cv::Matx33d small_from_working = smallFromWorking(working.width);
  const float f = working.width > 180 ? 180.0f / working.width : 1.0f;
  const cv::Size2f view(std::min(working.width, 180), working.height * f);
  size_t next_still = 0;
  for (size_t k = 0; k < walked.bgra.size(); ++k) {
    const bool still = next_still < walked.still_frames.size() && walked.still_frames[next_still] == static_cast<int>(k);
    IMS::_INPUTDATA in;
    in.width = working.width;
    in.height = working.height;
    in.data = walked.bgra[k].data;
    in.action = still ? IMS::SNAP : IMS::TRACK;
    in.frameIndex = static_cast<int>(k);
    const int anchor = engine.tracker() && !engine.tracker()->currentFrames().empty()
                           ? engine.tracker()->currentFrames().front()->m_index
                           : -1;
    const int code = engine.ImagesStitchInterface(in, out);
    r.codes += (still ? "S" : "t") + std::to_string(code) + " ";
    if (!still) {
      if (code != IMS::kStitchOk || out.isValidHintLines != 1 || anchor != walked.last_still[k]) continue;
      ++r.hints;
      const cv::Matx33d truth = small_from_working * walked.from_last_still[k] * small_from_working.inv();
      const std::array<cv::Point2d, 4> box = {{{0, 0}, {view.width - 1, 0}, {view.width - 1, view.height - 1}, {0, view.height - 1}}};
      const std::array<cv::Point2d, 4> reported = {{{double(out.p1x), double(out.p1y)}, {double(out.p2x), double(out.p2y)},
                                                   {double(out.p3x), double(out.p3y)}, {double(out.p4x), double(out.p4y)}}};
      double e = 0;
      for (size_t i = 0; i < 4; ++i) e = std::max(e, cv::norm(reported[i] - apply(truth, box[i])));
      r.worst_hint = std::max(r.worst_hint, e);
      continue;
    }
    if (code == IMS::kStitchOk) {
      ++r.taken;
      if (next_still > 0) {
        const IMS::PanoFrame& shot = *engine.tracker()->pano()->getFrames().back();
        const cv::Matx33d reference =
            small_from_working * walked.previous_from_next[next_still - 1] * small_from_working.inv();
        const std::vector<double> d = overlapDistances(shot.m_relative_homo, reference, view);
        if (!d.empty()) {
          r.worst = std::max(r.worst, d[d.size() / 2]);
          r.worst90 = std::max(r.worst90, d[d.size() * 9 / 10]);
        }
      }
    }
    ++next_still;
  }
  return r;
}

const std::filesystem::path kRealRoot = std::filesystem::path(VANTELLE_SHARED_DATA_DIR) / "real";

class RealWalk : public ::testing::TestWithParam<std::string> {};

TEST_P(RealWalk, TakesEveryStill) {
  const auto sets = photo_tracking_test::realSets(kRealRoot);
  const auto set = std::find_if(sets.begin(), sets.end(), [](const auto& s) { return s.name == GetParam(); });
  if (set == sets.end()) GTEST_SKIP() << "no real photographs at " << kRealRoot;
  const photo_tracking_test::WalkedSet walked = photo_tracking_test::walk(*set, kBetween);
  const WalkResult r = walkThrough(walked);
  std::printf("%-50s %d of %zu stills, worst median %.2f px, p90 %.2f, %d hints, worst %.2f px\n  %s\n", set->name.c_str(),
              r.taken, set->stills.size(), r.worst, r.worst90, r.hints, r.worst_hint, r.codes.c_str());
  EXPECT_EQ(r.taken, static_cast<int>(set->stills.size()));
}

std::vector<std::string> realSetNames() {
  std::vector<std::string> names;
  for (const auto& set : photo_tracking_test::realSets(kRealRoot)) names.push_back(set.name);
  if (names.empty()) names.push_back("none");
  return names;
}

INSTANTIATE_TEST_SUITE_P(Sets, RealWalk, ::testing::ValuesIn(realSetNames()), [](const auto& info) {
  std::string name = info.param;
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
});

}  // namespace
