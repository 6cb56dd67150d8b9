// The engine walked along simulated shelves in depth, products standing 3 to 40 cm behind the
// shelf edges and repeated side by side, seen from 1.2 m while the camera translates along the
// shelf (a steady pan, a robot, a person walking), at the camera's 30 frames a second and at the
// photo screen's four: the shots cover the walked shelf, and the simulation's judge finds no shot
// and no live registration misplaced. Hard stretches in depth (an empty bay wider than a view, a
// passer-by) are refused or placed. The table walks seeds 1 to 3; PHOTO_DEPTH_SEEDS sweeps others
// ("1-9", "4,7"): rules tuned on the first three must also hold on seeds they were not set on. The
// walks such sweeps found misplacing something stay in the table as found.
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "ShelfWalk.h"

namespace {

using photo_tracking_test::ShelfWalk;
using photo_tracking_test::WalkSeries;
using photo_tracking_test::WalkSpec;

constexpr double kMinCoverage = 0.95;

class ShelfInDepth : public ::testing::TestWithParam<WalkSpec> {};

TEST_P(ShelfInDepth, ShotsCoverTheWalkAndNothingIsMisplaced) {
  const ShelfWalk walk(GetParam());
  const WalkSeries series = photo_tracking_test::walkThrough(walk, true);
  auto [from, to] = walk.walked();
  if (walk.spec().blank_band) to = std::min(to, walk.sim().scene().blankBand().x_mm);
  if (walk.spec().passer_by) to = std::min(to, walk.shows(static_cast<int>(0.3 * walk.spec().seconds * walk.fps())).second);
  const double coverage = series.coverage(walk, from, to);
  std::printf("%-40s %2zu shots, %2d refused, %3d hints (%d judged); %4.0f-%4.0f mm covered %.2f\n",
              photo_tracking_test::walkName(GetParam()).c_str(), series.shots.size(), series.refused, series.hints,
              series.live_judged, from, to, coverage);
  for (const std::string& misplaced : series.misplacedShots()) ADD_FAILURE() << misplaced;
  for (const std::string& misplaced : series.live_misplaced) ADD_FAILURE() << "live " << misplaced;
  EXPECT_GE(coverage, kMinCoverage);
}

// The seeds PHOTO_DEPTH_SEEDS names: a comma-separated list of seeds and ranges ("1-9", "4,7"); 1 to 3
// when it is unset.
std::vector<std::uint64_t> seeds() {
  const char* text = std::getenv("PHOTO_DEPTH_SEEDS");
  if (text == nullptr) return {1, 2, 3};
  std::vector<std::uint64_t> chosen;
  const auto bad = [&] {
    return std::invalid_argument(std::string("PHOTO_DEPTH_SEEDS: expected seeds such as 1-9 or 4,7, got \"") + text + "\"");
  };
  // A number starts with a digit: strtoull alone would take a sign or a space.
  const auto number = [&](const char* p, char** end) {
    if (!std::isdigit(static_cast<unsigned char>(*p))) throw bad();
    return std::strtoull(p, end, 10);
  };
  for (const char* p = text; *p != '\0';) {
    char* end = nullptr;
    const std::uint64_t first = number(p, &end);
    std::uint64_t last = first;
    if (*end == '-') {
      last = number(end + 1, &end);
      if (last < first) throw bad();
    }
    for (std::uint64_t seed = first; seed <= last; ++seed) chosen.push_back(seed);
    if (*end == ',') ++end;
    else if (*end != '\0') throw bad();
    p = end;
  }
  if (chosen.empty()) throw bad();
  return chosen;
}

std::vector<WalkSpec> walks() {
  std::vector<WalkSpec> all;
  for (const std::uint64_t seed : seeds()) {
    for (const double rate : {30.0, shelfsim::kPhotoScreenRateHz}) {
      const double seconds = rate < 30 ? 24 : 12;
      all.push_back({"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, seconds, rate, seed});
      all.push_back({"robot, depth, repeats", shelfsim::PathKind::Robot, true, 4, false, false, seconds, rate, seed});
      all.push_back({"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, seconds, rate, seed});
    }
    all.push_back({"empty bay, depth", shelfsim::PathKind::PanRight, true, 4, true, false, 24, shelfsim::kPhotoScreenRateHz, seed});
    all.push_back({"passer-by, depth", shelfsim::PathKind::Walk, true, 4, false, true, 24, shelfsim::kPhotoScreenRateHz, seed});
  }
  return all;
}

// Walks on seeds the table does not sweep that misplaced something or fell short, kept as found.
std::vector<WalkSpec> foundWalks() {
  return {
      // Nine matches on one depth carried a shot's fit that left most of the followed corners.
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 12, 30, 11},
      // Seven matches confirmed the shot at half the view's overlap; the series stopped there at 0.34.
      {"walk, depth, repeats", shelfsim::PathKind::Walk, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 14},
      // The tracking of a tapped frame went astray, and seven matches lay on its motion by chance.
      {"pan, depth, repeats", shelfsim::PathKind::PanRight, true, 4, false, false, 24, shelfsim::kPhotoScreenRateHz, 21},
  };
}

std::string testName(const ::testing::TestParamInfo<WalkSpec>& info) {
  std::string name = photo_tracking_test::walkName(info.param);
  for (char& c : name)
    if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
  return name;
}

INSTANTIATE_TEST_SUITE_P(Walks, ShelfInDepth, ::testing::ValuesIn(walks()), testName);
INSTANTIATE_TEST_SUITE_P(Found, ShelfInDepth, ::testing::ValuesIn(foundWalks()), testName);

}  // namespace
