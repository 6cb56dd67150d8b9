// The engine on real shelves: every real set walked as a user would, each still taken as a shot and
// the views between two stills tracked. Every still must be taken, and each shot placed where an
// independent fit of the two stills (SIFT and RANSAC on the full-size stills) puts it. Skipped when
// the real sets are not beside the repository.
#include <algorithm>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "RealWalk.h"
#include "Sequence.h"
#include "photo/cpp/ImagesStitch.h"
#include "photo/cpp/StitchResultCode.h"
#include "support/TestName.h"

namespace {

using photo_tracking_test::apply;
using photo_tracking_test::smallFromWorking;

// Views a user passes between two stills.
constexpr int kBetween = 8;
// A shot lies within this of the independent fit over most of its overlap (the median, in the
// registration frame's pixels). On the robot runs products stand up to 40 cm apart in depth and no
// homography holds everywhere: the engine's and the reference's pick planes up to 3.4 pixels apart.
constexpr double kMaxMedianPx = 4.0;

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
  std::string codes;       // S (snap) or t (track) and the code of every call
  double worst_median = 0;  // of the shots, against the reference over the overlap
  double worst_p90 = 0;
};

WalkResult walkThrough(const photo_tracking_test::WalkedSet& walked) {
  IMS::ImagesStitch engine;
  IMS::_OUTPUTDATA out;
  WalkResult r;
  const cv::Size working = walked.bgra.front().size();
  const cv::Matx33d small_from_working = smallFromWorking(working.width);
  const float f = working.width > 180 ? 180.0f / static_cast<float>(working.width) : 1.0f;
  const cv::Size2f view(static_cast<float>(std::min(working.width, 180)), static_cast<float>(working.height) * f);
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
        const std::vector<double> d = overlapDistances(shot.m_relative_homo, reference, view);
        if (!d.empty()) {
          r.worst_median = std::max(r.worst_median, d[d.size() / 2]);
          r.worst_p90 = std::max(r.worst_p90, d[d.size() * 9 / 10]);
        }
      }
    }
    ++next_still;
  }
  return r;
}

const std::filesystem::path kRealRoot = std::filesystem::path(VANTELLE_SHARED_DATA_DIR) / "real";

class RealWalk : public ::testing::TestWithParam<std::string> {};

TEST_P(RealWalk, TakesEveryStillWhereTheIndependentFitPutsIt) {
  const auto sets = photo_tracking_test::realSets(kRealRoot);
  const auto set = std::find_if(sets.begin(), sets.end(), [](const auto& s) { return s.name == GetParam(); });
  if (set == sets.end()) GTEST_SKIP() << "no real photographs at " << kRealRoot;
  const photo_tracking_test::WalkedSet walked = photo_tracking_test::walk(*set, kBetween);
  ASSERT_TRUE(walked.unfitted.empty()) << "the reference could not fit " << walked.unfitted.front();
  const WalkResult r = walkThrough(walked);
  std::printf("%-45s %d of %zu stills; shots off the reference: median %.2f px, 90 %% %.2f px (at worst)\n  %s\n",
              set->name.c_str(), r.taken, set->stills.size(), r.worst_median, r.worst_p90, r.codes.c_str());
  EXPECT_LE(r.worst_median, kMaxMedianPx);
  EXPECT_EQ(r.taken, static_cast<int>(set->stills.size()));
}

std::vector<std::string> realSetNames() {
  std::vector<std::string> names;
  for (const auto& set : photo_tracking_test::realSets(kRealRoot)) names.push_back(set.name);
  if (names.empty()) names.push_back("none");
  return names;
}

INSTANTIATE_TEST_SUITE_P(Sets, RealWalk, ::testing::ValuesIn(realSetNames()), [](const auto& info) { return test_support::testNameFrom(info.param); });

// Real material and hard inputs made from it, side by side: the clean walks are taken shot for
// shot; a view of another shelf (a cut-away), a walk whose middle is blank and one with a passer-by
// sliding across the views are refused, or their shots are where the independent fit puts them.
enum class Expect { EveryStill, RefusedOrPlaced, Refused };

struct HardCase {
  std::string name;
  std::string set;                                                  // the real set walked
  std::function<void(photo_tracking_test::WalkedSet&)> make_hard;  // what turns it into a hard input
  Expect expect;
};

// A patterned block, a third of the view wide, that slides across views first to last.
void passerBy(photo_tracking_test::WalkedSet& walked) {
  cv::Mat block(walked.bgra.front().rows, walked.bgra.front().cols / 3, CV_8UC4);
  cv::RNG rng(7);
  rng.fill(block, cv::RNG::UNIFORM, cv::Scalar::all(0), cv::Scalar::all(256));
  cv::GaussianBlur(block, block, cv::Size(5, 5), 0);
  const int first = walked.still_frames[walked.still_frames.size() - 2] + 1;
  const int last = walked.still_frames.back();
  for (int k = first; k <= last; ++k) {
    cv::Mat& frame = walked.bgra[static_cast<size_t>(k)];
    const int x = (frame.cols - block.cols) * (last - k) / std::max(1, last - first);
    block.copyTo(frame(cv::Rect(x, 0, block.cols, block.rows)));
  }
}

// The views between the last two stills blank, plain grey.
void blankMiddle(photo_tracking_test::WalkedSet& walked) {
  for (int k = walked.still_frames[walked.still_frames.size() - 2] + 1; k < walked.still_frames.back(); ++k)
    walked.bgra[static_cast<size_t>(k)].setTo(cv::Scalar(128, 128, 128, 255));
}

// The last still and the views before it replaced by another shelf's.
void cutAway(photo_tracking_test::WalkedSet& walked) {
  const auto sets = photo_tracking_test::realSets(kRealRoot);
  const auto other = std::find_if(sets.begin(), sets.end(), [](const auto& s) { return s.name.find("run3") != std::string::npos; });
  ASSERT_NE(other, sets.end());
  const photo_tracking_test::WalkedSet elsewhere = photo_tracking_test::walk(*other, kBetween);
  ASSERT_EQ(elsewhere.bgra.front().size(), walked.bgra.front().size());
  for (int k = walked.still_frames[walked.still_frames.size() - 2] + 1; k <= walked.still_frames.back(); ++k)
    walked.bgra[static_cast<size_t>(k)] = elsewhere.bgra[static_cast<size_t>(k)].clone();
}

TEST(RealAndHard, CleanWalksTakenHardOnesRefusedOrPlaced) {
  const auto sets = photo_tracking_test::realSets(kRealRoot);
  if (sets.empty()) GTEST_SKIP() << "no real photographs at " << kRealRoot;
  const HardCase cases[] = {
      {"facade pair, walked", "facades_spw_parallax_pairs/pair33", nullptr, Expect::EveryStill},
      {"bookshelf, walked", "bookshelf_books3", nullptr, Expect::EveryStill},
      {"robot run, walked", "shelf_refills_robot_run4_dishwasher_somat", nullptr, Expect::EveryStill},
      {"robot run, cut away to another shelf", "shelf_refills_robot_run1_detergent_bottles", cutAway, Expect::Refused},
      {"facade pair, blank between the stills", "facades_spw_parallax_pairs/pair33", blankMiddle, Expect::RefusedOrPlaced},
      {"robot run, a passer-by across the last stretch", "shelf_refills_robot_run4_dishwasher_somat", passerBy,
       Expect::RefusedOrPlaced},
  };
  for (const HardCase& c : cases) {
    const auto set = std::find_if(sets.begin(), sets.end(), [&c](const auto& s) { return s.name == c.set; });
    ASSERT_NE(set, sets.end()) << c.set;
    photo_tracking_test::WalkedSet walked = photo_tracking_test::walk(*set, kBetween);
    if (c.make_hard) c.make_hard(walked);
    const WalkResult r = walkThrough(walked);
    const bool last_taken = r.codes.substr(r.codes.rfind('S') + 1, 2) == "0 ";
    std::printf("%-48s %d of %zu stills, last %s; shots off the reference: median %.2f px\n", c.name.c_str(), r.taken,
                set->stills.size(), last_taken ? "taken" : "refused", r.worst_median);
    switch (c.expect) {
      case Expect::EveryStill:
        EXPECT_EQ(r.taken, static_cast<int>(set->stills.size())) << c.name;
        EXPECT_LE(r.worst_median, kMaxMedianPx) << c.name;
        break;
      case Expect::RefusedOrPlaced:
        EXPECT_LE(r.worst_median, kMaxMedianPx) << c.name;
        break;
      case Expect::Refused:
        EXPECT_FALSE(last_taken) << c.name;
        break;
    }
  }
}

}  // namespace
