// Scenarios on simulated shelf recordings, driven through Marvane as the video screen drives it.
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include <fmt/format.h>
#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "Placements.h"
#include "ShelfWalk.h"
#include "TaskFolder.h"
#include "video/cpp/src/CompactJson.h"
#include "video/cpp/src/MD5.h"
#include "video/cpp/src/StitchError.h"
#include "video/cpp/src/TrackingStatus.h"

namespace Retail {
namespace {

namespace fs = std::filesystem;
using test::facing;
using test::initFacade;
using test::placementErrors;
using test::PlacementErrors;
using test::kDistanceMm;
using test::kStepMm;
using video_replay::Replayer;
using video_replay::TrackedFrame;
using Index = TrackingStatusIndex;

constexpr double kDegree = CV_PI / 180;
constexpr int kStepPixels = 60;  // pathStep of the 180 x 320 working size

// A pan to the right: held at the start, then `steps` moves of one shot step, each held.
test::ShelfWalk pan(int steps, bool gyroscope, const shelfsim::Scene& scene = test::shelf()) {
  std::vector<shelfsim::Waypoint> legs{{facing(500, 600), 0.1, 1.0}};
  for (int k = 1; k <= steps; ++k) legs.push_back({facing(500 + k * kStepMm, 600), 1.5, 1.0});
  return test::ShelfWalk(facing(500, 600), legs, gyroscope, {}, scene);
}

// Checks every consecutive pair of shots within 2 px of the ground truth, and the whole chain
// (shot i placed relative to shot 0) within 1 % of the length the camera panned.
void expectPlacedAsTheShelfIs(const test::ShelfWalk& walk, const Replayer& replay, const nlohmann::json& info,
                              bool freeMode, double panPixels) {
  ASSERT_EQ(info["images"].size(), replay.shots().size());
  const PlacementErrors errors = placementErrors(walk, replay, info, freeMode);
  for (std::size_t i = 1; i < errors.pairwise.size(); ++i) {
    EXPECT_LT(errors.pairwise[i], 2.0) << "shot " << i;
    EXPECT_LT(errors.chained[i], 0.01 * panPixels) << "shot " << i;
  }
}

// Expects a later shot's status to put the guide point within tolerance of the target.
void expectShotsAtTheirTargets(const Replayer& replay) {
  for (std::size_t i = 1; i < replay.shots().size(); ++i) {
    const auto frame = std::find_if(replay.frames().begin(), replay.frames().end(),
                                    [&](const TrackedFrame& f) { return f.frame == replay.shots()[i].frame; });
    ASSERT_NE(frame, replay.frames().end());
    const std::vector<float>& s = frame->status;
    ASSERT_EQ(s.size(), Index::directedLength);
    EXPECT_LT(std::hypot(s[Index::targetX] - s[Index::guideX], s[Index::targetY] - s[Index::guideY]),
              s[Index::tolerance])
        << "shot " << i;
    EXPECT_GE(s[Index::holdProgress], 1.0f);
  }
}

// Free-mode placement over shelves of many seeds: a ten-step pan on each takes every shot at its
// target, places each within 2 px of the shot before it, and the chain stays within 1 % of the pan
// after five steps and after ten.
TEST(FreeMode, PansOnManyShelvesStayWithinOnePercent) {
  constexpr int kSteps = 10;
  std::string table;
  for (std::uint64_t seed = 1; seed <= 12; ++seed) {
    SCOPED_TRACE(testing::Message() << "seed " << seed);
    const test::ShelfWalk walk = pan(kSteps, false, test::shelfOfSeed(seed));
    Replayer replay(walk.samples(), {3, 1000, 1000});
    Marvane& engine = replay.engine();
    ASSERT_EQ(initFacade(engine, false), OK);
    const std::string folder = test::freshTaskFolder("free_pan");
    ASSERT_EQ(engine.start(folder, true), OK);
    EXPECT_EQ(engine.getLastImagePath(), "");
    test::play(walk, replay);

    ASSERT_EQ(replay.shots().size(), kSteps + 1u);
    for (const video_replay::StitchedShot& shot : replay.shots()) EXPECT_EQ(shot.code, OK);
    // The first shot: tracked from the sensor pose and held still for 500 ms, five frames apart.
    const std::vector<TrackedFrame>& frames = replay.frames();
    for (int k = 0; k <= 5; ++k) {
      EXPECT_EQ(frames[k].code, OK);
      EXPECT_NEAR(frames[k].status[Index::holdProgress], 0.2 * k, 1e-6);
      EXPECT_EQ(frames[k].status[Index::shotReady], k == 5 ? 1 : 0);
    }
    EXPECT_EQ(replay.shots()[0].frame, frames[5].frame);
    expectShotsAtTheirTargets(replay);
    const PlacementErrors errors = placementErrors(walk, replay, test::readInfo(folder), true);
    for (int i = 1; i <= kSteps; ++i) EXPECT_LT(errors.pairwise[i], 2.0) << "shot " << i;
    EXPECT_LT(errors.chained[5], 0.01 * 5 * kStepPixels);
    EXPECT_LT(errors.chained[10], 0.01 * 10 * kStepPixels);
    table += fmt::format("seed {:2}: pairwise max {:.2f}, chain at 5 {:.2f} (< 3), at 10 {:.2f} (< 6)\n", seed,
                         *std::max_element(errors.pairwise.begin(), errors.pairwise.end()), errors.chained[5],
                         errors.chained[10]);
  }
  RecordProperty("placements", table);
  std::cout << table;
}

TEST(FreeMode, TaskFolderHoldsTheShotsInfoPreviewAndLog) {
  const test::ShelfWalk walk = pan(2, false);
  Replayer replay(walk.samples(), {3, 1000, 1000});
  Marvane& engine = replay.engine();
  ASSERT_EQ(initFacade(engine, false), OK);
  const std::string folder = test::freshTaskFolder("free_files");
  ASSERT_EQ(engine.start(folder, true), OK);
  test::play(walk, replay);
  ASSERT_EQ(replay.shots().size(), 3u);

  // Shots are named by the MD5 digest of their JPEG bytes and hold the full portrait preview.
  std::vector<std::string> shots;
  for (const std::string& name : test::jpegFiles(folder)) {
    if (name == "preview.jpg") continue;
    const std::string bytes = test::readText(folder + name);
    EXPECT_EQ(name, MD5::md5(bytes.data(), bytes.size()) + ".jpg");
    EXPECT_EQ(cv::imread(folder + name).size(), test::kPreview);
    shots.push_back(name);
  }
  EXPECT_EQ(shots.size(), 3u);
  EXPECT_EQ(cv::imread(folder + "preview.jpg").size(), cv::Size(1000, 1000));
  EXPECT_EQ(engine.getLastImagePath(), replay.shots().back().path);

  const std::string text = test::readText(folder + "info.json");
  EXPECT_EQ(text.rfind(R"({"camera": {"cx": 90, "cy": 160, "focal": 240}, "images": [{"col": 0, )", 0), 0u) << text;
  EXPECT_EQ(text, toCompactJson(nlohmann::json::parse(text)));  // json11's compact form, byte for byte
  const nlohmann::json info = nlohmann::json::parse(text);
  EXPECT_EQ(info["plane"], nlohmann::json::array({0, 0, 0, 0, 0, 0}));
  ASSERT_EQ(info["images"].size(), 3u);
  for (int i = 0; i < 3; ++i) {
    const nlohmann::json& image = info["images"][i];
    EXPECT_EQ(image["index"], i);
    EXPECT_EQ(folder + image["md5"].get<std::string>() + ".jpg", replay.shots()[i].path);
    EXPECT_EQ(image["homographyOfPano"].size(), 9u);
    EXPECT_EQ(image["pose"].size(), 6u);
    EXPECT_EQ(image["row"], 0);
    EXPECT_EQ(image["col"], 0);
    if (i == 0) {
      EXPECT_TRUE(image["references"].empty());
    } else {  // the overlap with the shot before, as point pairs
      const nlohmann::json& pairs = image["references"][std::to_string(i - 1)];
      EXPECT_GE(pairs.size(), 16u);
      EXPECT_EQ(pairs.size() % 4, 0u);
    }
  }

  // Both views are opaque RGBA; the close-up has the green outline of the newest shot.
  const std::vector<std::uint8_t>& pano = replay.pano();
  const std::vector<std::uint8_t>& roi = replay.roi();
  for (std::size_t i = 3; i < pano.size(); i += 4) ASSERT_EQ(pano[i], 255);
  const cv::Mat roiImage(1000, 1000, CV_8UC4, const_cast<std::uint8_t*>(roi.data()));
  const cv::Vec4b outline = roiImage.at<cv::Vec4b>(500, 500 - static_cast<int>(0.6 * 1000 / 320 * 90));
  EXPECT_EQ(outline, cv::Vec4b(0, 255, 0, 255));

  // Deleting drops the last shot from "info.json" and leaves its file.
  std::vector<std::uint8_t> panoBuffer(pano.size()), roiBuffer(pano.size());
  EXPECT_EQ(engine.deleteLastImage(panoBuffer.data(), roiBuffer.data()), TRACKING_LOST);
  EXPECT_EQ(test::readInfo(folder)["images"].size(), 2u);
  EXPECT_TRUE(fs::exists(replay.shots()[2].path));
  EXPECT_EQ(engine.getLastImagePath(), replay.shots()[1].path);
  EXPECT_EQ(engine.deleteLastImage(panoBuffer.data(), roiBuffer.data()), TRACKING_LOST);
  EXPECT_EQ(engine.deleteLastImage(panoBuffer.data(), roiBuffer.data()), CANNOT_DELETE_FIRST);
  EXPECT_EQ(test::readInfo(folder)["images"].size(), 1u);

  engine.stop();  // writes the log out
  const std::vector<std::string> log = test::logMessages(folder);
  const std::vector<std::string> firstShot = {"========== Add Image (index = 0) ==========", "==> ECC = 1.000",
                                              "Updating result ...", "==> Done"};
  ASSERT_GE(log.size(), 5 + firstShot.size());
  EXPECT_EQ(std::vector<std::string>(log.begin() + 5, log.begin() + 9), firstShot);
  for (const char* line : {"========== Add Image (index = 1) ==========", "========== Add Image (index = 2) ==========",
                           "========== Delete Image (index = 2) ==========",
                           "========== Delete Image (index = 1) =========="}) {
    EXPECT_NE(std::find(log.begin(), log.end(), line), log.end()) << line;
  }
  EXPECT_EQ(log.back(), "Stopped");
}

TEST(GridMode, SnakeFollowsThePathAndClosesLoops) {
  const double x0 = 500, y0 = 450;
  std::vector<shelfsim::Waypoint> legs{{facing(x0, y0), 0.1, 1.0}};
  const std::vector<std::pair<int, int>> cells = {{0, 1}, {0, 2}, {1, 2}, {1, 1}, {1, 0}};  // row, column
  for (const auto& [row, col] : cells) legs.push_back({facing(x0 + col * kStepMm, y0 + row * kStepMm), 2.0, 1.0});
  const test::ShelfWalk walk(facing(x0, y0), legs, true);
  Replayer replay(walk.samples(), {3, 1000, 1000});
  Marvane& engine = replay.engine();
  ASSERT_EQ(initFacade(engine, true), OK);
  const std::string folder = test::freshTaskFolder("grid_snake");
  ASSERT_EQ(engine.start(folder, false), OK);
  test::play(walk, replay);

  ASSERT_EQ(replay.shots().size(), 6u);
  const nlohmann::json info = test::readInfo(folder);
  ASSERT_EQ(info["images"].size(), 6u);
  EXPECT_EQ(info["images"][0]["row"], 0);
  EXPECT_EQ(info["images"][0]["col"], 0);
  for (std::size_t i = 1; i < 6; ++i) {
    EXPECT_EQ(info["images"][i]["row"], cells[i - 1].first) << i;
    EXPECT_EQ(info["images"][i]["col"], cells[i - 1].second) << i;
    EXPECT_FALSE(info["images"][i].contains("homographyOfPano"));
  }
  // Shot 4 (row 1, column 1) is registered against shot 3 and against shot 1 above it.
  EXPECT_TRUE(info["images"][4]["references"].contains("3"));
  EXPECT_TRUE(info["images"][4]["references"].contains("1"));
  expectShotsAtTheirTargets(replay);
  expectPlacedAsTheShelfIs(walk, replay, info, false, 5 * kStepPixels);

  engine.stop();  // writes the log out
  const std::vector<std::string> log = test::logMessages(folder);
  const auto has = [&](const std::string& prefix) {
    return std::any_of(log.begin(), log.end(), [&](const std::string& l) { return l.rfind(prefix, 0) == 0; });
  };
  for (const char* line : {"Closing loop ...", "==> Match with last image (#0), ECC = ",
                           "==> Optimizing pose with last image ...", "==> Updated pose with IoU = ",
                           "Global calibration ...", "==> Delta z = ", "==> Match with last row image (#1), ECC = ",
                           "==> Optimizing pose with both images ..."}) {
    EXPECT_TRUE(has(line)) << line;
  }
}

// Deleting the last shot gives the shots before it back the registration they had before it came
// (grid mode's first-row calibration moves them when a shot is added): the task files after a
// deletion equal those written before the deleted shot was added.
TEST(BothModes, DeletingAShotRestoresTheShotsBeforeIt) {
  for (const bool freeMode : {true, false}) {
    SCOPED_TRACE(freeMode ? "free mode" : "grid mode");
    const test::ShelfWalk walk = pan(3, !freeMode);
    Replayer replay(walk.samples(), {3, 1000, 1000});
    Marvane& engine = replay.engine();
    ASSERT_EQ(initFacade(engine, !freeMode), OK);
    const std::string folder = test::freshTaskFolder("delete_restores");
    ASSERT_EQ(engine.start(folder, freeMode), OK);
    std::vector<std::string> infoAfter, previewAfter;  // [k]: after shot k was added
    test::play(walk, replay, [&](const TrackedFrame&) {
      if (replay.shots().size() > infoAfter.size()) {
        infoAfter.push_back(test::readText(folder + "info.json"));
        previewAfter.push_back(test::readText(folder + "preview.jpg"));
      }
    });
    ASSERT_EQ(infoAfter.size(), 4u);
    if (!freeMode) {  // the calibration moved the second shot when the fourth came
      EXPECT_NE(test::readInfo(folder)["images"][1]["pose"], nlohmann::json::parse(infoAfter[2])["images"][1]["pose"]);
    }
    std::vector<std::uint8_t> pano(1000 * 1000 * 4), roi(pano.size());
    for (int last = 2; last >= 1; --last) {
      ASSERT_EQ(engine.deleteLastImage(pano.data(), roi.data()), TRACKING_LOST);
      EXPECT_EQ(test::readText(folder + "info.json"), infoAfter[last]) << "back to " << last + 1 << " shots";
      EXPECT_EQ(test::readText(folder + "preview.jpg"), previewAfter[last]) << "back to " << last + 1 << " shots";
    }
  }
}

// The codes a walk raises in the windows where each is expected.
struct Window {
  const char* what;  // what the phone does
  double from_s;     // window start
  double to_s;       // window end
  int code;          // a code every tracked frame of the window... or some frame, see `every`
  bool every;        // every tracked frame of the window answers `code`
};

std::vector<int> codesIn(const Replayer& replay, double from, double to) {
  std::vector<int> codes;
  for (const TrackedFrame& f : replay.frames()) {
    if (f.t_s >= from && f.t_s < to) codes.push_back(f.code);
  }
  return codes;
}

void expectWindows(const Replayer& replay, const std::vector<Window>& windows) {
  for (const Window& w : windows) {
    const std::vector<int> codes = codesIn(replay, w.from_s, w.to_s);
    ASSERT_FALSE(codes.empty()) << w.what;
    if (w.every) {
      EXPECT_TRUE(std::all_of(codes.begin(), codes.end(), [&](int c) { return c == w.code; }))
          << w.what << ": " << testing::PrintToString(codes);
    } else {
      EXPECT_NE(std::find(codes.begin(), codes.end(), w.code), codes.end())
          << w.what << ": " << testing::PrintToString(codes);
    }
  }
}

TEST(FreeMode, GuidanceAlongAWalk) {
  const shelfsim::Pose home = facing(600, 600);
  const shelfsim::Pose elsewhere = facing(1400, 900);     // shelf the engine has not seen
  const shelfsim::Pose offShelf = facing(600, -450);      // nothing but black
  const shelfsim::Pose target = facing(600 + kStepMm, 600);
  const shelfsim::Pose jolted = facing(600 + kStepMm + 15, 600);  // 7 px on: within tolerance
  const shelfsim::Pose halfway = facing(600 + 1.5 * kStepMm + 15, 600);
  const double jump = 0.05;
  const test::ShelfWalk walk(elsewhere, {
                                            {elsewhere, 0.1, 0.3},  // 0.0-0.4
                                            {home, jump, 1.0},      // 0.4-1.45: re-anchored, first shot
                                            {home, 0.1, 0.7},       // 1.45-2.25: lying flat
                                            {offShelf, jump, 0.6},  // 2.25-2.9
                                            {home, jump, 0.5},      // 2.9-3.45
                                            {elsewhere, jump, 3.8}, // 3.45-7.3: lost
                                            {home, jump, 0.6},      // 7.3-7.95: found again
                                            {target, 1.5, 0.0},     // 7.95-9.45
                                            {jolted, jump, 1.0},    // 9.45-10.5: second shot
                                            {halfway, 1.0, 1.2},    // 10.5-12.7: manual third shot
                                        },
                             false);
  std::vector<video_replay::SensorSample> samples = walk.samples();
  for (video_replay::SensorSample& s : samples)
    if (s.t_s >= 1.6 && s.t_s < 2.2) s.values = {0, 0, 0.98f};  // the phone lies flat on its back

  Replayer replay(samples, {3, 1000, 1000});
  Marvane& engine = replay.engine();
  ASSERT_EQ(initFacade(engine, false), OK);
  ASSERT_EQ(engine.start(test::freshTaskFolder("free_guidance"), true), OK);
  std::vector<std::uint8_t> pano(1000 * 1000 * 4), roi(pano.size());
  int deleteAnswer = -1;
  bool askedForAShot = false;
  std::vector<float> reanchored;
  test::play(walk, replay, [&](const TrackedFrame& f) {
    if (replay.shots().size() == 1 && deleteAnswer < 0) deleteAnswer = engine.deleteLastImage(pano.data(), roi.data());
    if (f.t_s > 0.55 && f.t_s < 0.65) reanchored = f.status;
    if (f.t_s > 11.6 && !askedForAShot) {
      engine.shootManually();
      askedForAShot = true;
    }
  });

  EXPECT_EQ(deleteAnswer, CANNOT_DELETE_FIRST);
  // Before the first shot a failed match makes the next frame start again from the sensor pose.
  EXPECT_EQ(codesIn(replay, 0.45, 0.55), std::vector<int>{MATCH_FAILED});
  ASSERT_EQ(reanchored.size(), Index::trackedLength);
  EXPECT_EQ(reanchored[Index::guideX], 90);
  EXPECT_EQ(reanchored[Index::guideY], 160);
  expectWindows(replay, {
                            {"lying flat", 1.65, 2.2, LARGE_ANGLE, true},
                            {"facing no texture", 2.35, 2.9, FEW_KEYPOINTS, true},
                            {"back home", 3.0, 3.45, OK, true},
                            {"away, after 3 s", 6.7, 7.3, MATCH_FAILED, true},
                            {"found again", 7.45, 7.95, OK, true},
                            {"jolted while holding", 9.45, 9.55, MOVED, true},
                        });
  for (const TrackedFrame& f : replay.frames()) {
    if (f.code == LARGE_ANGLE) {
      EXPECT_EQ(f.status, std::vector<float>{0});
    }
  }
  // Lost: one 202 once the failed frames span more than 3000 ms, then matching against the shot.
  const std::vector<int> away = codesIn(replay, 3.45, 7.3);
  ASSERT_EQ(std::count(away.begin(), away.end(), TRACKING_LOST), 1);
  const auto lost = std::find_if(replay.frames().begin(), replay.frames().end(),
                                 [](const TrackedFrame& f) { return f.code == TRACKING_LOST; });
  EXPECT_NEAR(lost->t_s - 3.5, 3.1, 0.05);

  ASSERT_EQ(replay.shots().size(), 3u);
  const int second = replay.shots()[1].frame;
  const int third = replay.shots()[2].frame;
  EXPECT_GT(walk.time(second), 9.5);  // after the jolt
  EXPECT_GT(walk.time(third), 11.6);  // after the manual request
  // The manual shot is taken where the user stopped, half a step on, not a full step.
  const cv::Matx33d second_from_third = walk.workingBFromA(third, second);
  EXPECT_NEAR(second_from_third(0, 2) / second_from_third(2, 2), kStepPixels / 2, 5);
}

TEST(GridMode, GuidanceForTurnsTiltsDistanceAndPath) {
  const double x0 = 700, y0 = 600;
  // The camera turns about itself and moves so that its view stays centred on the same spot.
  const auto pose = [&](double yaw, double pitch, double roll, double distance = kDistanceMm, double up = 0) {
    return shelfsim::Pose{x0 + kDistanceMm * std::tan(yaw), y0 - up + kDistanceMm * std::tan(pitch), distance,
                          yaw, pitch, roll};
  };
  struct Case {
    const char* what;
    shelfsim::Pose pose;
    int code;
  };
  const Case cases[] = {
      {"turned 5 degrees left", pose(5 * kDegree, 0, 0), TURN_LEFT},
      {"turned 5 degrees right", pose(-5 * kDegree, 0, 0), TURN_RIGHT},
      {"tilted 15 degrees up", pose(0, 15 * kDegree, 0), TURN_BOTTOM},
      {"tilted 15 degrees down", pose(0, -15 * kDegree, 0), TURN_TOP},
      {"rolled 5 degrees counter-clockwise", pose(0, 0, 5 * kDegree), TURN_COUNTER_CLOCKWISE},
      {"rolled 5 degrees clockwise", pose(0, 0, -5 * kDegree), TURN_CLOCKWISE},
      {"15 % closer", pose(0, 0, 0, 0.85 * kDistanceMm), TOO_CLOSE},
      {"15 % farther", pose(0, 0, 0, 1.15 * kDistanceMm), TOO_FAR},
      {"half a step above the path", pose(0, 0, 0, kDistanceMm, kStepMm / 2), OFF_PATH},
  };
  std::vector<shelfsim::Waypoint> legs{{facing(x0, y0), 0.1, 1.0}};
  std::vector<Window> windows;
  double t = 1.1;
  for (const Case& c : cases) {
    legs.push_back({c.pose, 1.0, 0.6});
    windows.push_back({c.what, t + 1.05, t + 1.6, c.code, false});
    legs.push_back({facing(x0, y0), 1.0, 0.4});
    t += 3.0;
  }
  const test::ShelfWalk walk(facing(x0, y0), legs, true);
  Replayer replay(walk.samples(), {3, 1000, 1000});
  Marvane& engine = replay.engine();
  ASSERT_EQ(initFacade(engine, true), OK);
  ASSERT_EQ(engine.start(test::freshTaskFolder("grid_guidance"), false), OK);
  test::play(walk, replay);
  EXPECT_EQ(replay.shots().size(), 1u);  // the first shot; every detour returns to its cell
  expectWindows(replay, windows);
}

TEST(Facade, SetUpCodes) {
  Marvane engine;
  const std::string folder = test::freshTaskFolder("set_up");
  struct Case {
    const char* what;
    bool gyroscope, gravity;
    int pano, previewWidth, previewHeight;
    int code;
  };
  const Case cases[] = {
      {"no sensor", false, false, 1000, 360, 640, NO_SENSOR},
      {"panorama smaller than the working size", false, true, 100, 360, 640, INVALID_PANO_SIZE},
      {"preview of another aspect", false, true, 1000, 360, 480, INVALID_PREVIEW_ASPECT},
      {"canvases beyond any memory", false, true, 2147483647, 360, 640, OUT_OF_MEMORY},
      {"gravity", false, true, 1000, 360, 640, OK},
  };
  for (const Case& c : cases) {
    engine.free();
    EXPECT_EQ(engine.start(folder, true), NOT_INITIALIZED) << c.what;
    EXPECT_EQ(engine.init("", "", "", c.gyroscope, c.gravity, c.pano, c.pano, c.previewWidth, c.previewHeight,
                          180, 320),
              c.code)
        << c.what;
  }
  EXPECT_EQ(engine.start(folder, false), NO_GYROSCOPE);
  EXPECT_EQ(engine.start("", true), INVALID_TASK);
  EXPECT_EQ(engine.start(folder, true), OK);
  EXPECT_EQ(engine.getLastImagePath(), "");
  EXPECT_EQ(engine.errorMessage(TRACKING_LOST, false), "Return to the last shooting location for tracking");
  EXPECT_EQ(engine.errorMessage(INVALID_PREVIEW_SIZE, true), "未知错误（303）");
  EXPECT_EQ(engine.evaluateFPS(::testing::TempDir() + "video_no_image.png"), 0);
}

TEST(Facade, EveryMarvaneDrivesTheOneEngine) {
  const test::ShelfWalk walk = test::stillWalk(0.2);
  Marvane first;
  Marvane second;
  ASSERT_EQ(initFacade(first, false), OK);
  ASSERT_EQ(second.start(test::freshTaskFolder("two_facades"), true), OK);
  const std::vector<float> upright{0, 1, 0};
  EXPECT_TRUE(second.updateSensor(upright));
  EXPECT_FALSE(second.updateSensor(std::vector<float>{0, 1}));
  EXPECT_EQ(first.track(walk.nv12(0).data), OK);
  EXPECT_EQ(second.getTrackingStatus().size(), Index::trackedLength);

  // A second init with another working size leaves the engine sized by it.
  const shelfsim::CameraSpec camera{480, 640, 30.0, 0.0};
  const cv::Mat bgr = test::shelf().render(shelfsim::frameFromScene(camera, facing(700, 600)), {480, 640});
  const cv::Mat nv12 = shelfsim::nv12FromBgr(bgr);
  ASSERT_EQ(second.init("", "", "", false, true, 1000, 1000, 480, 640, 240, 320), OK);
  ASSERT_EQ(first.start(test::freshTaskFolder("two_facades"), true), OK);
  EXPECT_TRUE(first.updateSensor(upright));
  EXPECT_EQ(second.track(nv12.data), OK);
  const std::vector<float> status = first.getTrackingStatus();
  ASSERT_EQ(status.size(), Index::trackedLength);
  EXPECT_EQ(status[Index::width], 240);
  EXPECT_EQ(status[Index::height], 320);
  EXPECT_EQ(status[Index::guideX], 120);
}

}  // namespace
}  // namespace Retail
