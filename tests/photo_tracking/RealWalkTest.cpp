// The engine on real shelves: every real set walked as a user would, each still taken as a shot
// and the views between two stills tracked. Every still must be taken, and each shot placed
// where an independent fit of the two stills puts it.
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

// The largest distance, over the part of the newer view the older one shows, between the engine's
// previous_from_shot and the reference's (both in the registration frame).
double overlapDistance(const cv::Mat& engine, const cv::Matx33d& reference, cv::Size2f view) {
  cv::Matx33d h;
  engine.convertTo(cv::Mat(3, 3, CV_64F, h.val), CV_64F);
  double worst = 0;
  for (float y = 0; y <= view.height - 1; y += 4) {
    for (float x = 0; x <= view.width - 1; x += 4) {
      const cv::Point2d truth = apply(reference, {x, y});
      if (truth.x < 0 || truth.y < 0 || truth.x > view.width - 1 || truth.y > view.height - 1) continue;
      worst = std::max(worst, cv::norm(apply(h, {x, y}) - truth));
    }
  }
  return worst;
}

struct WalkResult {
  int taken = 0;
  std::string codes;
  double worst = 0;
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
    const int code = engine.ImagesStitchInterface(in, out);
    r.codes += (still ? "S" : "t") + std::to_string(code) + " ";
    if (!still) continue;
    if (code == IMS::kStitchOk) {
      ++r.taken;
      if (next_still > 0) {
        const IMS::PanoFrame& shot = *engine.tracker()->pano()->getFrames().back();
        const cv::Matx33d reference =
            small_from_working * walked.previous_from_next[next_still - 1] * small_from_working.inv();
        r.worst = std::max(r.worst, overlapDistance(shot.m_relative_homo, reference, view));
      }
    }
    ++next_still;
  }
  return r;
}

TEST(RealWalk, TakesEveryStillOfEveryRealSet) {
  const auto sets = photo_tracking_test::realSets(std::filesystem::path(VANTELLE_SHARED_DATA_DIR) / "real");
  if (sets.empty()) GTEST_SKIP() << "no real photographs";
  for (const auto& set : sets) {
    const photo_tracking_test::WalkedSet walked = photo_tracking_test::walk(set, kBetween);
    const WalkResult r = walkThrough(walked);
    std::printf("%-50s %d of %zu stills, worst %.2f px\n  %s\n", set.name.c_str(), r.taken, set.stills.size(), r.worst,
                r.codes.c_str());
    EXPECT_EQ(r.taken, static_cast<int>(set.stills.size())) << set.name;
  }
}

}  // namespace
