// Free-mode walks, as the video screen drives the engine, over what real shelves hold: a blank
// stretch wider than the view, a person passing close to the camera. Every shot the engine adds is
// placed as the shelf is, or it refuses the shot; identical input gives identical task files.
#include <algorithm>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "Placements.h"
#include "ShelfWalk.h"
#include "TaskFolder.h"
#include "video/cpp/src/StitchError.h"

namespace Retail {
namespace {

using test::facing;
using test::kStepMm;
using video_replay::Replayer;

constexpr double kStartMm = 500;
constexpr double kMoveS = 1.5;
constexpr double kHoldS = 1.0;

// When the walk leaves for step k and when it arrives there.
double leaves(int k) { return 0.1 + kHoldS + (k - 1) * (kMoveS + kHoldS); }
double arrives(int k) { return leaves(k) + kMoveS; }

struct Stretch {
  const char* what;
  std::uint64_t seed;
  shelfsim::BlankBand band;    // none when empty
  shelfsim::Crossing passerBy; // none when empty
  int steps;                   // of the walk to the right, each held
};

// A blank band from 875 mm, 500 mm wide: the view (375 mm) fits into it from the sixth step on.
constexpr shelfsim::BlankBand kBand{875, 500};
const Stretch kStretches[] = {
    {"blank band wider than the view", 3, kBand, {}, 9},
    {"blank band wider than the view", 8, kBand, {}, 9},
    {"passer-by while moving to the second target", 3, {}, {leaves(2), arrives(2)}, 4},
    {"passer-by while holding at the second target", 3, {}, {arrives(2) - 0.2, arrives(2) + 1.2}, 4},
    {"passer-by while holding at the second target", 8, {}, {arrives(2) - 0.2, arrives(2) + 1.2}, 4},
    {"slow passer-by over a whole step", 8, {}, {leaves(2), arrives(2) + kHoldS}, 4},
};

struct Outcome {
  std::vector<int> stitchCodes;   // in the order the engine held shots
  std::vector<double> pairwise;   // each shot added against the one before it, working pixels
  std::vector<std::string> files; // the task folder's shots, "info.json" and "preview.jpg"
};

Outcome walkOver(const Stretch& s) {
  std::vector<shelfsim::Waypoint> legs{{facing(kStartMm, 600), 0.1, kHoldS}};
  for (int k = 1; k <= s.steps; ++k) legs.push_back({facing(kStartMm + k * kStepMm, 600), kMoveS, kHoldS});
  test::ShelfWalk walk(facing(kStartMm, 600), legs, false, {}, test::shelfOfSeed(s.seed, s.band));
  if (!s.passerBy.empty()) walk.addPasserBy(s.passerBy);
  Replayer replay(walk.samples(), {3, 1000, 1000});
  Marvane& engine = replay.engine();
  EXPECT_EQ(test::initFacade(engine, false), OK);
  const std::string folder = test::freshTaskFolder("hard_stretch");
  EXPECT_EQ(engine.start(folder, true), OK);
  test::play(walk, replay);
  Outcome outcome;
  for (const video_replay::StitchedShot& shot : replay.shots()) outcome.stitchCodes.push_back(shot.code);
  outcome.pairwise = test::placementErrors(walk, replay, test::readInfo(folder), true).pairwise;
  for (const std::string& name : test::jpegFiles(folder)) outcome.files.push_back(name + test::readText(folder + name));
  outcome.files.push_back(test::readText(folder + "info.json"));
  return outcome;
}

TEST(HardStretches, EveryShotIsPlacedAsTheShelfIsOrRefused) {
  std::string table;
  for (const Stretch& s : kStretches) {
    SCOPED_TRACE(fmt::format("{}, seed {}", s.what, s.seed));
    const Outcome outcome = walkOver(s);
    for (const int code : outcome.stitchCodes) EXPECT_TRUE(code == OK || code == MATCH_FAILED) << code;
    ASSERT_GE(outcome.pairwise.size(), 2u);  // the shots before the stretch
    for (std::size_t i = 1; i < outcome.pairwise.size(); ++i) EXPECT_LT(outcome.pairwise[i], 1.0) << "shot " << i;
    table += fmt::format("{:<46} seed {}: {} shots added, {} refused; worst {:.2f} px\n", s.what, s.seed,
                         outcome.pairwise.size(), outcome.stitchCodes.size() - outcome.pairwise.size(),
                         *std::max_element(outcome.pairwise.begin(), outcome.pairwise.end()));
  }
  RecordProperty("shots", table);
  std::cout << table;
}

TEST(HardStretches, IdenticalWalksWriteIdenticalFiles) {
  const Stretch& s = kStretches[3];  // a shot added with a passer-by in it, the next one refused
  const Outcome first = walkOver(s);
  for (int run = 2; run <= 3; ++run) EXPECT_EQ(walkOver(s).files, first.files) << "run " << run;
}

}  // namespace
}  // namespace Retail
