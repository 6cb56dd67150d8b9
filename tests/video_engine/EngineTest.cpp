#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <memory>
#include <regex>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>

#include "ShelfWalk.h"
#include "TaskFolder.h"
#include "video/cpp/src/MD5.h"
#include "video/cpp/src/StitchError.h"
#include "video/cpp/src/Stitcher.h"
#include "video/cpp/src/TickSource.h"

namespace Retail {
namespace {

namespace fs = std::filesystem;
using test::freshTaskFolder;
using test::logMessages;
using test::readInfo;

std::vector<std::uint8_t> blackPreview() {
  return std::vector<std::uint8_t>(test::kPreview.width * test::kPreview.height * 3 / 2, 16);
}

TEST(Stitcher, CallsOutsideTheirPreconditionsChangeNothing) {
  Stitcher engine;
  const std::vector<std::uint8_t> frame = blackPreview();
  std::vector<std::uint8_t> pano(1000 * 1000 * 4, 0x5a), roi(pano.size(), 0x5a);
  const std::string folder = freshTaskFolder("preconditions");
  double fps = -1;

  EXPECT_TRUE(engine.getTrackingStatus().empty());  // nothing tracked yet
  for (int round = 0; round < 2; ++round) {  // before init, then after free
    EXPECT_EQ(engine.track(frame.data()), NOT_INITIALIZED);
    EXPECT_EQ(engine.stitch(pano.data(), roi.data()), NOT_INITIALIZED);
    EXPECT_EQ(engine.deleteLastImage(pano.data(), roi.data()), NOT_INITIALIZED);
    EXPECT_EQ(engine.evaluateFPS("any.jpg", fps), NOT_INITIALIZED);
    EXPECT_EQ(fps, 0);
    EXPECT_EQ(engine.start(folder, true), NOT_INITIALIZED);
    EXPECT_EQ(engine.getLastImagePath(), "");

    ASSERT_EQ(engine.init(test::walkConfig()), OK);
    EXPECT_EQ(engine.track(frame.data()), INVALID_TASK);  // initialised, no task
    EXPECT_EQ(engine.stitch(pano.data(), roi.data()), INVALID_TASK);
    EXPECT_EQ(engine.deleteLastImage(pano.data(), roi.data()), INVALID_TASK);
    EXPECT_EQ(engine.start("", true), INVALID_TASK);
    EXPECT_EQ(engine.track(frame.data()), INVALID_TASK);  // a failed start opens no task

    ASSERT_EQ(engine.start(folder, true), OK);
    EXPECT_EQ(engine.track(frame.data()), FEW_KEYPOINTS);
    EXPECT_EQ(engine.getTrackingStatus(), std::vector<float>{0});
    EXPECT_EQ(engine.stitch(pano.data(), roi.data()), INVALID_TASK);  // no shot held
    EXPECT_EQ(engine.deleteLastImage(pano.data(), roi.data()), CANNOT_DELETE_FIRST);
    // Grid mode needs a gyroscope; the refused start leaves the free-mode task running.
    EXPECT_EQ(engine.start(folder, false), NO_GYROSCOPE);
    EXPECT_EQ(engine.track(frame.data()), FEW_KEYPOINTS);
    engine.free();
  }
  EXPECT_EQ(pano, std::vector<std::uint8_t>(pano.size(), 0x5a));
  EXPECT_EQ(roi, std::vector<std::uint8_t>(roi.size(), 0x5a));
}

TEST(StitchConfig, VerifyRefusesSettingsTheEngineCannotWorkWith) {
  struct Case {
    const char* what;
    void (*change)(StitchConfig&);
  };
  const Case cases[] = {
      {"no keypoint grid", [](StitchConfig& c) { c.gridSize = 0; }},
      {"a negative keypoint grid", [](StitchConfig& c) { c.gridSize = -10; }},
      {"no grid-mode search radius", [](StitchConfig& c) { c.gridSearchRadius = 0; }},
      {"no free-mode search radius", [](StitchConfig& c) { c.freeSearchRadius = -1; }},
      {"a search radius that is not a number", [](StitchConfig& c) { c.freeSearchRadius = std::nan(""); }},
      {"no hold-still time", [](StitchConfig& c) { c.holdStillMs = 0; }},
      {"a JPEG quality above 100", [](StitchConfig& c) { c.jpegQuality = 101; }},
      {"a negative JPEG quality", [](StitchConfig& c) { c.jpegQuality = -1; }},
  };
  for (const Case& c : cases) {
    StitchConfig config = test::walkConfig();
    c.change(config);
    EXPECT_EQ(config.verify(), INVALID_CONFIG) << c.what;
    Stitcher engine;
    EXPECT_EQ(engine.init(config), INVALID_CONFIG) << c.what;
    EXPECT_EQ(engine.start(freshTaskFolder("config"), true), NOT_INITIALIZED) << c.what;
  }
  StitchConfig limits = test::walkConfig();
  limits.gridSize = 1;
  limits.holdStillMs = 1;
  limits.jpegQuality = 100;
  EXPECT_EQ(limits.verify(), OK);
  limits.jpegQuality = 0;
  EXPECT_EQ(limits.verify(), OK);
}

TEST(Stitcher, AtTheShotLimitEveryFrameAnswers200) {
  StitchConfig config = test::walkConfig();
  config.maxImageNum = 1;
  ASSERT_EQ(Stitcher::shared().init(config), OK);
  const std::string folder = freshTaskFolder("shot_limit");
  ASSERT_EQ(Stitcher::shared().start(folder, true), OK);
  const test::ShelfWalk walk = test::stillWalk(1.5);
  video_replay::Replayer replay(walk.samples(), {3, 1000, 1000});
  test::play(walk, replay);
  ASSERT_EQ(replay.shots().size(), 1u);
  EXPECT_EQ(replay.shots()[0].code, OK);
  int limited = 0;
  for (const video_replay::TrackedFrame& f : replay.frames()) {
    if (f.frame > replay.shots()[0].frame) {
      EXPECT_EQ(f.code, EXCEED_MAX_IMAGES);
      EXPECT_EQ(f.status, std::vector<float>{0});
      ++limited;
    }
  }
  EXPECT_GT(limited, 5);
  std::vector<std::uint8_t> pano(1000 * 1000 * 4), roi(pano.size());
  EXPECT_EQ(replay.engine().stitch(pano.data(), roi.data()), EXCEED_MAX_IMAGES);
}

TEST(Stitcher, SampleSavingModeSavesEveryThirtiethFrameThenAnswers200) {
  StitchConfig config = test::walkConfig();
  config.debugMode = true;
  Stitcher engine;
  auto clock = std::make_shared<ManualTickSource>();
  engine.setTickSource(clock);
  ASSERT_EQ(engine.init(config), OK);
  const std::string folder = freshTaskFolder("samples");
  ASSERT_EQ(engine.start(folder, true), OK);
  const cv::Mat frame = test::stillWalk(0.1).nv12(0);
  const std::vector<float> flat{0, 0, 1};  // the tilt gate is ignored while sampling
  for (int i = 0; i < 305; ++i) {
    clock->setSeconds(1 + 0.1 * i);
    ASSERT_TRUE(engine.updateSensor(flat));
    EXPECT_EQ(engine.track(frame.data), i < 300 ? FEW_KEYPOINTS : EXCEED_MAX_IMAGES) << i;
  }
  std::vector<std::string> expected;
  for (int i = 0; i < 300; i += 30) expected.push_back(std::to_string(1000000 + 100000 * i) + ".jpg");
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(test::jpegFiles(folder), expected);
  const cv::Mat sample = cv::imread(folder + "1000000.jpg", cv::IMREAD_UNCHANGED);
  EXPECT_EQ(sample.size(), test::kWorking);
  EXPECT_EQ(sample.channels(), 1);
  const std::vector<std::string> log = logMessages(folder);
  EXPECT_NE(std::find(log.begin(), log.end(), "GRAVITY_SENSOR_VALUE = 1000000 0.000000 0.000000 1.000000"),
            log.end());
}

TEST(Stitcher, EvaluateFpsOfAFileAndOfNone) {
  Stitcher engine;
  ASSERT_EQ(engine.init(test::walkConfig()), OK);
  double fps = -1;
  EXPECT_EQ(engine.evaluateFPS(::testing::TempDir() + "video_no_such_image.jpg", fps), OK);
  EXPECT_EQ(fps, 0);
  const std::string image = ::testing::TempDir() + "video_fps.png";
  cv::Mat nv12 = test::stillWalk(0.1).nv12(0);
  ASSERT_TRUE(cv::imwrite(image, nv12.rowRange(0, test::kPreview.width)));
  EXPECT_EQ(engine.evaluateFPS(image, fps), OK);
  EXPECT_GT(fps, 0);
}

TEST(TaskLog, HeaderStopTruncationAndAFolderThatCannotExist) {
  Stitcher engine;
  ASSERT_EQ(engine.init(test::walkConfig()), OK);
  const std::string folder = freshTaskFolder("log");
  const std::string given = folder.substr(0, folder.size() - 1);  // without the final "/"
  const std::vector<std::string> header = {
      "========== Task Config ==========", "Task directory: " + folder, "Preview size: 360x640",
      "Panorama size: 1000x1000", "Gyroscope: Disabled"};
  ASSERT_EQ(engine.start(given, true), OK);
  EXPECT_EQ(logMessages(folder), header);
  engine.stop();
  engine.stop();
  std::vector<std::string> stopped = header;
  stopped.push_back("Stopped");
  EXPECT_EQ(logMessages(folder), stopped);
  const std::regex pattern(R"(\[info@\d\d:\d\d:\d\d\.\d\d\d\] Stopped)");
  const std::string text = test::readText(folder + "Stitcher.log.txt");
  EXPECT_TRUE(std::regex_search(text, pattern)) << text;

  ASSERT_EQ(engine.start(folder, true), OK);  // a second task on the folder starts a new log
  EXPECT_EQ(logMessages(folder), header);

  const std::string file = ::testing::TempDir() + "video_log_blocker";
  std::ofstream(file) << "a file, not a folder";
  EXPECT_EQ(engine.start(file + "/task", true), LOGGER_FAILED);
  EXPECT_EQ(engine.track(blackPreview().data()), INVALID_TASK);
  EXPECT_EQ(logMessages(folder).back(), "Stopped");  // the earlier task was stopped first
}

// Shots, "info.json" and "preview.jpg" of a task whose files sometimes cannot be written. A failed
// write leaves the registrations as they were: the files written once the write succeeds equal
// those of a task where nothing failed.
TEST(TaskFiles, AFailedWriteLeavesTheEngineAsItWas) {
  const test::ShelfWalk walk(test::facing(700, 600),
                             {{test::facing(700, 600), 0.1, 1.0},
                              {test::facing(700 + test::kStepMm, 600), 1.5, 1.5},
                              // After the deletion the user goes back to the first shot and on again.
                              {test::facing(700, 600), 1.5, 0.5},
                              {test::facing(700 + test::kStepMm, 600), 1.5, 1.5}},
                             false);
  // The same walk where every write succeeds: "info.json" after one and after two shots.
  std::vector<std::string> uninterrupted;
  {
    ASSERT_EQ(Stitcher::shared().init(test::walkConfig()), OK);
    const std::string folder = freshTaskFolder("uninterrupted_writes");
    ASSERT_EQ(Stitcher::shared().start(folder, true), OK);
    video_replay::Replayer replay(walk.samples(), {3, 1000, 1000});
    test::play(walk, replay, [&](const video_replay::TrackedFrame&) {
      if (replay.shots().size() > uninterrupted.size() && uninterrupted.size() < 2) {
        uninterrupted.push_back(test::readText(folder + "info.json"));
      }
    });
    ASSERT_EQ(uninterrupted.size(), 2u);
  }

  ASSERT_EQ(Stitcher::shared().init(test::walkConfig()), OK);
  const std::string folder = freshTaskFolder("failed_writes");
  ASSERT_EQ(Stitcher::shared().start(folder, true), OK);
  video_replay::Replayer replay(walk.samples(), {3, 1000, 1000, false});
  Marvane& engine = replay.engine();
  std::vector<std::uint8_t> pano(1000 * 1000 * 4), roi(pano.size());
  const std::string blocker = folder + "info.json.tmp";
  int held = 0;
  std::string firstShot;
  test::play(walk, replay, [&](const video_replay::TrackedFrame& f) {
    if (!test::shotHeld(f.status)) return;
    ++held;
    if (held == 1) {
      ASSERT_EQ(engine.stitch(pano.data(), roi.data()), OK);
      firstShot = engine.getLastImagePath();
      return;
    }
    if (held == 2) {
      const std::string info = test::readText(folder + "info.json");
      fs::create_directory(blocker);  // "info.json" cannot be staged
      std::fill(pano.begin(), pano.end(), 0x5a);
      EXPECT_EQ(engine.stitch(pano.data(), roi.data()), SAVE_FAILED);
      EXPECT_EQ(test::readText(folder + "info.json"), info);
      EXPECT_EQ(engine.getLastImagePath(), firstShot);
      EXPECT_EQ(pano, std::vector<std::uint8_t>(pano.size(), 0x5a));
      fs::remove(blocker);
      ASSERT_EQ(engine.stitch(pano.data(), roi.data()), OK);  // the shot was still held
      EXPECT_EQ(test::readText(folder + "info.json"), uninterrupted[1]);
      const std::string secondShot = engine.getLastImagePath();
      EXPECT_NE(secondShot, firstShot);
      EXPECT_NE(pano[3], 0x5a);

      fs::create_directory(blocker);
      EXPECT_EQ(engine.deleteLastImage(pano.data(), roi.data()), SAVE_FAILED);
      EXPECT_EQ(test::readText(folder + "info.json"), uninterrupted[1]);
      EXPECT_EQ(engine.getLastImagePath(), secondShot);
      fs::remove(blocker);
      EXPECT_EQ(engine.deleteLastImage(pano.data(), roi.data()), TRACKING_LOST);
      EXPECT_EQ(test::readText(folder + "info.json"), uninterrupted[0]);
      EXPECT_EQ(engine.getLastImagePath(), firstShot);
      EXPECT_TRUE(fs::exists(secondShot));  // a deleted shot's file stays
      return;
    }
    if (held == 3) {  // the path came back to the first shot: the same target is held again
      fs::remove_all(folder);  // not even the shot's file can be written
      EXPECT_EQ(engine.stitch(pano.data(), roi.data()), SAVE_FAILED);
      EXPECT_EQ(engine.getLastImagePath(), firstShot);
    }
  });
  EXPECT_GE(held, 3);
}

}  // namespace
}  // namespace Retail
