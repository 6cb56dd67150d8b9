#include <algorithm>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Sequence.h"
#include "TwoDepths.h"
#include "photo/cpp/StitchResultCode.h"
#include "photo/cpp/Tracker.h"

namespace {

using IMS::Tracker;
using IMS::TrackingMemory;
using photo_test::pose;
using photo_tracking_test::blank;
using photo_tracking_test::cornerError;
using photo_tracking_test::Sequence;
using photo_tracking_test::oneDepth;
using photo_tracking_test::twoDepths;

constexpr double kDeg = CV_PI / 180;

// A tracker with a seeded memory of its own.
struct Fixture {
  explicit Fixture(unsigned seed = 3) { memory.random.seed(seed); }
  TrackingMemory memory;
  Tracker tracker{memory};
};

std::vector<int> chainIndexes(const Tracker& tracker) {
  std::vector<int> indexes;
  for (const auto& frame : tracker.currentFrames()) indexes.push_back(frame->m_index);
  return indexes;
}

// Tracks frames from `first` on until the chain holds `length` frames; returns the next frame.
int trackUntilChain(Tracker& tracker, const Sequence& seq, int first, size_t length) {
  int k = first;
  while (tracker.currentFrames().size() < length) {
    EXPECT_FALSE(tracker.track(seq.rgb(k), k, "").empty()) << k;
    ++k;
  }
  return k;
}

// A slow pan without hand shake: no view changes scale, so only the shift tells frames apart.
const Sequence& sidewaysPan() {
  static const Sequence seq(pose(400, 450), pose(750, 450), 40, {0, 0});
  return seq;
}

// The frame whose image became the last shot: the call's own frame when the tracking step of the
// shot kept it, else the newest frame kept before.
int shotFrame(const Tracker& tracker, const Sequence& seq, int k, int newest_before) {
  const IMS::PanoFrame& shot = *tracker.pano()->getFrames().back();
  return cv::norm(shot.m_shot_img, seq.rgb(k), cv::NORM_INF) == 0 ? k : newest_before;
}

TEST(TrackerOnShelf, HintBoxAndShotsFollowGroundTruth) {
  struct Scenario {
    std::string name;
    shelfsim::Pose start, end;
    shelfsim::Shake shake;
    cv::Size frame;
  };
  const Scenario scenarios[] = {
      {"pan with yaw and zoom", pose(400, 450), pose(700, 450, -10, 0, 0, 440), {0.05, 0.3}, {360, 640}},
      {"pure sideways pan", pose(400, 450), pose(750, 450), {0, 0}, {360, 640}},
      {"narrower frames", pose(400, 450), pose(680, 460, -6, 0, 3, 480), {0.05, 0.3}, {240, 426}},
  };
  for (const Scenario& s : scenarios) {
    SCOPED_TRACE(s.name);
    const Sequence seq(s.start, s.end, 40, s.shake, s.frame);
    const cv::Size2f view(180, static_cast<float>(s.frame.height) * (180.0f / static_cast<float>(s.frame.width)));
    Fixture f;
    Tracker& tracker = f.tracker;
    ASSERT_EQ(tracker.snap(seq.rgb(0), 0, "shot0", true), IMS::kStitchOk);
    std::vector<int> shot_frames = {0};
    bool take_next = false;
    int hints = 0;
    for (int k = 1; k < seq.size(); ++k) {
      if (take_next) {
        const int newest_before = tracker.currentFrames().back()->m_index;
        ASSERT_EQ(tracker.snap(seq.rgb(k), k, "shot" + std::to_string(k), true), IMS::kStitchOk) << k;
        shot_frames.push_back(shotFrame(tracker, seq, k, newest_before));
        const IMS::PanoFrame& shot = *tracker.pano()->getFrames().back();
        const int a = shot_frames[shot_frames.size() - 2];
        const int b = shot_frames.back();
        EXPECT_LT(cornerError(shot.m_relative_homo, seq.smallBFromSmallA(b, a), view), 1.0) << "shot at " << k;
        EXPECT_LT(cornerError(shot.m_global_homo, seq.workingBFromWorkingA(b, shot_frames.front()), s.frame), 3.0)
            << "shot at " << k;
        EXPECT_EQ(tracker.currentFrames().size(), 1u);
        take_next = false;
        continue;
      }
      ASSERT_FALSE(tracker.track(seq.rgb(k), k, "").empty()) << k;
      if (!tracker.hint()) continue;
      ++hints;
      const int anchor = tracker.currentFrames().front()->m_index;
      const int newest = tracker.currentFrames().back()->m_index;
      const cv::Matx33d truth = seq.smallBFromSmallA(anchor, newest);
      const std::array<cv::Point2d, 4> box = {
          {{0, 0}, {view.width - 1, 0}, {view.width - 1, view.height - 1}, {0, view.height - 1}}};
      for (size_t i = 0; i < 4; ++i) {
        EXPECT_LE(cv::norm(cv::Point2d(tracker.hint()->corners[i]) - photo_tracking_test::apply(truth, box[i])), 2.0)
            << "frame " << k << " corner " << i;
      }
      EXPECT_NEAR(tracker.hint()->overlap, photo_tracking_test::trueOverlap(truth, view), 2.0) << "frame " << k;
      take_next = tracker.hint()->overlap < 60;
    }
    EXPECT_GE(shot_frames.size(), 3u);
    EXPECT_GT(hints, 20);
  }
}

TEST(TrackerOnShelf, TheAnchorItselfOverlaps99) {
  const Sequence& seq = sidewaysPan();
  Fixture f;
  f.tracker.start(seq.rgb(0), 0, "");
  EXPECT_FALSE(f.tracker.hint());
  EXPECT_EQ(f.tracker.track(seq.rgb(0), 1, "").data, seq.rgb(0).data);
  ASSERT_TRUE(f.tracker.hint());
  EXPECT_EQ(f.tracker.hint()->overlap, 99);
  EXPECT_EQ(f.tracker.hint()->status, 0);
  EXPECT_EQ(f.tracker.currentFrames().size(), 1u) << "an unmoved view is not kept";
}

TEST(TrackerChain, ThinsTwentyOneFramesToFourteen) {
  const Sequence& seq = sidewaysPan();
  Fixture f;
  f.tracker.start(seq.rgb(0), 0, "");
  bool thinned = false;
  for (int k = 1; k < seq.size() && !thinned; ++k) {
    std::vector<int> expected = chainIndexes(f.tracker);
    ASSERT_FALSE(f.tracker.track(seq.rgb(k), k, "").empty()) << k;
    const std::vector<int> chain = chainIndexes(f.tracker);
    if (chain.back() != k) continue;  // not kept
    expected.push_back(k);
    if (expected.size() < 21) {
      EXPECT_EQ(chain, expected);
      continue;
    }
    ASSERT_EQ(expected.size(), 21u);
    for (const size_t position : {19, 16, 13, 10, 7, 4, 1}) expected.erase(expected.begin() + static_cast<long>(position));
    EXPECT_EQ(chain, expected);
    thinned = true;
  }
  EXPECT_TRUE(thinned);
}

// The shelf from `p` in the engine's channel order.
cv::Mat rgbShot(const shelfsim::Pose& p) {
  cv::Mat rgb;
  cv::cvtColor(photo_test::shoot(p).image, rgb, cv::COLOR_BGR2RGB);
  return rgb;
}

TEST(TrackerChain, AFrameRefusedWithoutTheFramesItPrunesLeavesTheChainAsItWas) {
  // Out and back: the frame coming back prunes the farthest frame, but is zoomed out too far to
  // pass the strict test against the frame that is newest then. It is refused, and the pruned frame
  // stays: cut back, the chain would predict the frames after from a frame behind them. A shot
  // taken where the chain's frames are is still placed, and is the tapped frame's image.
  const cv::Mat anchor = rgbShot(pose(500, 450));
  const cv::Mat near = rgbShot(pose(505, 450));
  const cv::Mat middle = rgbShot(pose(477, 410, 0, 0, 0, 440));  // closer, shifted: about no offset
  const cv::Mat far = rgbShot(pose(540, 450));
  const cv::Mat back = rgbShot(pose(500, 450, 0, 0, 0, 525));
  Fixture f;
  Tracker& tracker = f.tracker;
  ASSERT_EQ(tracker.snap(anchor, 0, "a", true), IMS::kStitchOk);
  ASSERT_FALSE(tracker.track(near, 1, "").empty());
  ASSERT_FALSE(tracker.track(middle, 2, "").empty());
  ASSERT_FALSE(tracker.track(far, 3, "").empty());
  ASSERT_EQ(chainIndexes(tracker), (std::vector<int>{0, 1, 2, 3}));
  EXPECT_TRUE(tracker.track(back, 4, "").empty());
  EXPECT_EQ(chainIndexes(tracker), (std::vector<int>{0, 1, 2, 3}));

  ASSERT_EQ(tracker.snap(middle, 5, "b", true), IMS::kStitchOk);
  ASSERT_EQ(tracker.pano()->getFramesSize(), 2);
  EXPECT_EQ(cv::norm(tracker.pano()->getFrames().back()->m_shot_img, middle, cv::NORM_INF), 0);
  EXPECT_FALSE(tracker.pano()->getPanorama().empty());
}

TEST(TrackerFailures, CountAndCutTheChainAfterSevenLosses) {
  // Whatever its length, a chain keeps its frames, and what they predict, through seven losses in a
  // row: a frame lost to a hand's jerk or a passer-by must not cost the view tracking came from.
  struct Case {
    size_t chain;                                   // frames in the chain before the first loss
    std::vector<std::pair<size_t, int>> after;      // chain length and failure count after each loss
  };
  const Case cases[] = {
      {1, {{1, 1}, {1, 2}, {1, 3}}},
      {2, {{2, 1}, {2, 2}}},
      {3, {{3, 1}, {3, 2}, {3, 3}, {3, 4}, {3, 5}, {3, 6}, {3, 7}, {1, 0}, {1, 1}}},
  };
  const Sequence& seq = sidewaysPan();
  for (const Case& c : cases) {
    Fixture f;
    f.tracker.start(seq.rgb(0), 0, "");
    const int next = trackUntilChain(f.tracker, seq, 1, c.chain);
    for (size_t i = 0; i < c.after.size(); ++i) {
      EXPECT_TRUE(f.tracker.track(blank(), 100, "").empty());
      EXPECT_EQ(f.tracker.currentFrames().size(), c.after[i].first) << "chain " << c.chain << " loss " << i + 1;
      EXPECT_EQ(f.memory.no_map_count, c.after[i].second) << "chain " << c.chain << " loss " << i + 1;
      EXPECT_TRUE(f.memory.is_last_mapped);
      EXPECT_FALSE(f.tracker.hint());
    }
    // A registered frame clears both.
    EXPECT_FALSE(f.tracker.track(seq.rgb(next - 1), next, "").empty());
    EXPECT_EQ(f.memory.no_map_count, 0);
    EXPECT_FALSE(f.memory.is_last_mapped);
  }
}

TEST(TrackerSnap, NeedsATrackedFrameAndRefusesALostView) {
  const Sequence& seq = sidewaysPan();
  struct Case {
    std::string name;
    size_t chain;                  // frames tracked into the chain after the first shot
    std::vector<cv::Mat> shots;    // frames snapped one after another
    int result;                    // of the last snap
  };
  const Case cases[] = {
      {"a view that moved", 1, {seq.rgb(8)}, IMS::kStitchOk},
      {"the shot's own view again", 1, {seq.rgb(0)}, IMS::kStitchNoTrackedFrame},
      {"a loss", 1, {blank()}, IMS::kStitchTrackingLost},
      {"a second loss", 1, {blank(), blank()}, IMS::kStitchTrackingLost},
      {"loss with a chain", 3, {blank()}, IMS::kStitchTrackingLost},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_EQ(f.tracker.snap(seq.rgb(0), 0, "first", true), IMS::kStitchOk) << c.name;
    EXPECT_EQ(f.tracker.pano()->getFramesSize(), 1);
    trackUntilChain(f.tracker, seq, 1, c.chain);
    int result = 0;
    for (const cv::Mat& frame : c.shots) result = f.tracker.snap(frame, 50, "next", true);
    EXPECT_EQ(result, c.result) << c.name;
    EXPECT_EQ(f.tracker.pano()->getFramesSize(), c.result == IMS::kStitchOk ? 2 : 1) << c.name;
  }
}

// A chain on a flat wall: the anchor (frame 0), then frame 1 twenty pixels on.
void strideTwentyAFrame(Tracker& tracker) {
  tracker.start(oneDepth(0), 0, "");
  ASSERT_FALSE(tracker.track(oneDepth(-20), 1, "").empty());
}

TEST(TrackerSnap, FeaturesOnAnotherDepthConfirmTheTrackingOnlyWithinWhatDepthExplains) {
  // The chain moved 20 pixels a frame and the tracking keeps to that course, 40 pixels on; the
  // features' own fit settles wherever most of them lie.
  struct Case {
    std::string name;
    cv::Mat view;
    int code;
  };
  const Case cases[] = {
      {"one depth: features and tracking agree", oneDepth(-40), IMS::kStitchOk},
      {"bands 16 pixels farther on, as depth parts views that moved 40", twoDepths(-40, -56, 64, 96),
       IMS::kStitchOk},
      {"bands 30 pixels farther on, as no depth of a shelf parts views that moved 40",
       twoDepths(-40, -70, 24, 40), IMS::kStitchTrackingLost},
      {"bands 4 pixels farther on: the features' own fit lies between the depths, on neither, and the views "
       "correlate badly; the matches on the tracked depth confirm it",
       photo_tracking_test::depthBands({-40, -44}, 24), IMS::kStitchOk},
  };
  for (const Case& c : cases) {
    Fixture f;
    ASSERT_NO_FATAL_FAILURE(strideTwentyAFrame(f.tracker)) << c.name;
    ASSERT_EQ(f.tracker.snap(c.view, 2, "", true), c.code) << c.name;
    // Placed on the tracked depth.
    if (c.code == IMS::kStitchOk) {
      EXPECT_NEAR(f.tracker.pano()->getFrames().back()->m_relative_homo.at<float>(0, 2), 40, 0.5) << c.name;
    }
  }
}

TEST(TrackerSnap, ATappedFrameShowingAStripIsTakenWhenTheShotsOwnRulePlacesIt) {
  // The chain moved 20 pixels a frame; the tapped frame, 40 pixels on, shows the wall in a strip
  // along its top and nothing below (a passer-by or a blank stretch): too few cells for the live
  // rules.
  struct Case {
    std::string name;
    int strip_rows;
    int code;
  };
  const Case cases[] = {
      {"a strip 50 rows tall", 50, IMS::kStitchOk},
      {"a strip 40 rows tall", 40, IMS::kStitchOk},
      {"a strip 35 rows tall: too little to place the shot", 35, IMS::kStitchTrackingLost},
  };
  for (const Case& c : cases) {
    cv::Mat view = oneDepth(-40);
    view.rowRange(c.strip_rows, view.rows).setTo(cv::Scalar::all(128));
    Fixture live;
    ASSERT_NO_FATAL_FAILURE(strideTwentyAFrame(live.tracker)) << c.name;
    ASSERT_TRUE(live.tracker.track(view, 2, "").empty()) << c.name << ": the live rules refuse it";

    Fixture f;
    ASSERT_NO_FATAL_FAILURE(strideTwentyAFrame(f.tracker)) << c.name;
    ASSERT_EQ(f.tracker.snap(view, 2, "", true), c.code) << c.name;
    if (c.code == IMS::kStitchOk) {
      // The tapped frame is the shot and the new anchor; the failure track counted is forgotten.
      EXPECT_NEAR(f.tracker.pano()->getFrames().back()->m_relative_homo.at<float>(0, 2), 40, 0.5) << c.name;
      EXPECT_EQ(chainIndexes(f.tracker), std::vector<int>{2}) << c.name;
      EXPECT_EQ(f.memory.no_map_count, 0) << c.name;
    } else {
      // The chain and the failure count stay as the refused track left them.
      EXPECT_EQ(chainIndexes(f.tracker), (std::vector<int>{0, 1})) << c.name;
      EXPECT_EQ(f.memory.no_map_count, 1) << c.name;
    }
  }
}

TEST(TrackerDelLast, MakesTheShotBeforeTheAnchorAgain) {
  const Sequence& seq = sidewaysPan();
  Fixture f;
  Tracker& tracker = f.tracker;
  EXPECT_EQ(tracker.delLast(), IMS::kStitchNothingToDelete) << "no panorama yet";

  // Shots at frames 0, 12 and 22.
  ASSERT_EQ(tracker.snap(seq.rgb(0), 0, "a", true), IMS::kStitchOk);
  for (int k = 1; k < 12; ++k) tracker.track(seq.rgb(k), k, "");
  ASSERT_EQ(tracker.snap(seq.rgb(12), 12, "b", true), IMS::kStitchOk);
  for (int k = 13; k < 22; ++k) tracker.track(seq.rgb(k), k, "");
  ASSERT_EQ(tracker.snap(seq.rgb(22), 22, "c", true), IMS::kStitchOk);
  const cv::Mat before_last = tracker.pano()->getPanorama().clone();

  ASSERT_EQ(tracker.delLast(), IMS::kStitchOk);
  ASSERT_EQ(tracker.pano()->getFramesSize(), 2);
  ASSERT_EQ(tracker.currentFrames().size(), 1u);
  const IMS::ImsFrame& anchor = *tracker.currentFrames().front();
  const IMS::PanoFrame& b = *tracker.pano()->getFrames().back();
  EXPECT_EQ(anchor.m_index, 12);
  EXPECT_EQ(anchor.m_name, "b");
  EXPECT_EQ(cv::norm(anchor.m_full_img, b.m_shot_img, cv::NORM_INF), 0);

  // Walking the same way again takes the same shot against the restored anchor.
  for (int k = 13; k < 22; ++k) tracker.track(seq.rgb(k), k, "");
  ASSERT_EQ(tracker.snap(seq.rgb(22), 22, "c", true), IMS::kStitchOk);
  EXPECT_LT(cornerError(tracker.pano()->getFrames().back()->m_relative_homo, seq.smallBFromSmallA(22, 12), {180, 320}), 1.0);
  EXPECT_EQ(tracker.pano()->getPanorama().size(), before_last.size());

  for (int left = 2; left >= 0; --left) {
    ASSERT_EQ(tracker.delLast(), IMS::kStitchOk);
    EXPECT_EQ(tracker.pano()->getFramesSize(), left);
    EXPECT_EQ(tracker.currentFrames().size(), left > 0 ? 1u : 0u);
  }
  EXPECT_TRUE(tracker.pano()->getPanorama().empty());
  EXPECT_EQ(tracker.delLast(), IMS::kStitchNothingToDelete);
  ASSERT_EQ(tracker.snap(seq.rgb(5), 5, "again", true), IMS::kStitchOk) << "a new panorama";
  EXPECT_EQ(tracker.pano()->getFramesSize(), 1);

  EXPECT_EQ(tracker.reset(), IMS::kStitchOk);
  EXPECT_EQ(tracker.pano()->getFramesSize(), 0);
  EXPECT_TRUE(tracker.currentFrames().empty());
}

TEST(Tracker, RecalcHomographyScalesBothFrames) {
  const cv::Mat H = (cv::Mat_<float>(3, 3) << 1.02f, 0.01f, 3, -0.02f, 0.98f, 4, 1e-4f, -2e-4f, 1);
  for (const float scale : {2.0f, 4.0f / 3.0f}) {
    const cv::Mat large = Tracker::recalcHomography(H, scale);
    ASSERT_EQ(large.type(), CV_32F);
    for (const cv::Point2f p : {cv::Point2f(0, 0), cv::Point2f(179, 0), cv::Point2f(90, 160), cv::Point2f(0, 319)}) {
      std::vector<cv::Point2f> small_out, large_out;
      cv::perspectiveTransform(std::vector<cv::Point2f>{p}, small_out, H);
      cv::perspectiveTransform(std::vector<cv::Point2f>{p * scale}, large_out, large);
      EXPECT_LT(cv::norm(large_out[0] - small_out[0] * scale), 1e-3) << scale << " " << p;
    }
  }
}

}  // namespace
