#include <algorithm>
#include <array>
#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <json/json.h>

#include "../photo/TempDir.h"
#include "Sequence.h"
#include "photo/cpp/ImagesStitch.h"
#include "photo/cpp/JWB/CvUtil.h"
#include "photo/cpp/StitchResultCode.h"

namespace {

using IMS::_INPUTDATA;
using IMS::_OUTPUTDATA;
using IMS::ImagesStitch;
using photo_test::pose;
using photo_tracking_test::Sequence;

const Sequence& pan() {
  static const Sequence seq(pose(400, 450), pose(700, 450), 30, {0, 0});
  return seq;
}

_INPUTDATA input(const cv::Mat& bgra, int action, int index = 0, std::string name = "") {
  _INPUTDATA in;
  in.width = bgra.cols;
  in.height = bgra.rows;
  in.data = bgra.data;
  in.action = action;
  in.frameIndex = index;
  in.imageName = std::move(name);
  return in;
}

// An output record whose every field says "not written".
_OUTPUTDATA untouched() {
  _OUTPUTDATA out;
  out.action = 77;
  out.logString = "keep";
  out.isValidHintLines = 5;
  out.p1x = 9;
  out.frameId = 123;
  out.bestPOV = 55;
  out.stitchingInfo = "info";
  return out;
}

void expectUntouched(const _OUTPUTDATA& out, const std::string& name) {
  EXPECT_EQ(out.action, 77) << name;
  EXPECT_EQ(out.logString, "keep") << name;
  EXPECT_EQ(out.isValidHintLines, 5) << name;
  EXPECT_EQ(out.p1x, 9) << name;
  EXPECT_EQ(out.frameId, 123) << name;
  EXPECT_EQ(out.bestPOV, 55) << name;
  EXPECT_EQ(out.stitchingInfo, "info") << name;
}

std::string noShotText() { return IMS::JWB::CvUtil::generateStitchingInfo({}, -1); }

TEST(ImagesStitchFrames, RefusesWhatItCannotReadAndTouchesNothing) {
  const photo_test::TempDir dir;
  struct Case {
    std::string name;
    int width, height;
    bool with_data;
    std::string log;  // what the call appends to the log
  };
  const Case cases[] = {
      {"10 wide", 10, 640, true, ""},
      {"10 high", 640, 10, true, ""},
      {"no pixels", 100, 100, false, "P SDK_LOG ImagesStitchInterface action:0\nP SDK_LOG ImagesStitchInterface fails:-100\n"},
      {"wider than 8192", 8193, 20, true,
       "P SDK_LOG ImagesStitchInterface action:0\nP SDK_LOG ImagesStitchInterface fails:-100\n"},
  };
  ImagesStitch engine(1);
  for (const Case& c : cases) {
    const std::string log = c.name + ".log";
    const cv::Mat bgra(c.height, c.width, CV_8UC4, cv::Scalar(10, 20, 30, 255));
    _INPUTDATA in = input(bgra, IMS::TRACK);
    if (!c.with_data) in.data = nullptr;
    in.logFilePath = (dir.path() / log).string();
    in.logTimePrefix = "P";
    _OUTPUTDATA out = untouched();
    EXPECT_EQ(engine.ImagesStitchInterface(in, out), IMS::kStitchBadFrame) << c.name;
    expectUntouched(out, c.name);
    EXPECT_EQ(dir.read(log), c.log) << c.name;
    EXPECT_EQ(std::filesystem::exists(dir.path() / log), !c.log.empty()) << c.name;
  }
  EXPECT_EQ(engine.tracker(), nullptr);
}

TEST(ImagesStitchFrames, WorksOnFramesAtMost360WideAndHintsInAtMost180) {
  struct Case {
    cv::Size frame, working, hint;
    int overlap;  // of the shot's own view: (w - 1)(h - 1) / wh
  };
  for (const Case& c : {Case{{720, 1280}, {360, 640}, {180, 320}, 99}, Case{{300, 500}, {300, 500}, {180, 300}, 99},
                        Case{{120, 200}, {120, 200}, {120, 200}, 98}}) {
    cv::Mat bgra;
    cv::resize(pan().bgra(0), bgra, c.frame, 0, 0, cv::INTER_AREA);
    ImagesStitch engine(1);
    _OUTPUTDATA out;
    ASSERT_EQ(engine.ImagesStitchInterface(input(bgra, IMS::SNAP), out), IMS::kStitchOk) << c.frame;
    ASSERT_EQ(engine.ImagesStitchInterface(input(bgra, IMS::TRACK), out), IMS::kStitchOk) << c.frame;
    EXPECT_EQ(out.validImage.size(), c.working) << c.frame;
    EXPECT_EQ(out.panorama.size(), c.working) << c.frame;
    ASSERT_EQ(out.isValidHintLines, 1) << c.frame;
    EXPECT_EQ(cv::Size(out.hintLinesWidth, out.hintLinesHeight), c.hint) << c.frame;
    EXPECT_EQ(out.overlap, c.overlap) << c.frame;
  }
}

TEST(ImagesStitchFrames, AFrameOfAnotherSizeInASeriesIsABadFrame) {
  const photo_test::TempDir dir;
  const Sequence& seq = pan();
  cv::Mat smaller, larger;
  cv::resize(seq.bgra(4), smaller, {240, 426}, 0, 0, cv::INTER_AREA);
  cv::resize(seq.bgra(4), larger, {720, 1280}, 0, 0, cv::INTER_LINEAR);  // works at 360 x 640 like the series
  ImagesStitch engine(1);
  _OUTPUTDATA out;
  ASSERT_EQ(engine.ImagesStitchInterface(input(seq.bgra(0), IMS::SNAP), out), IMS::kStitchOk);
  ASSERT_EQ(engine.ImagesStitchInterface(input(seq.bgra(6), IMS::TRACK), out), IMS::kStitchOk);
  ASSERT_EQ(engine.tracker()->currentFrames().size(), 2u);
  for (const int action : {IMS::TRACK, IMS::SNAP}) {
    _OUTPUTDATA untouched_out = untouched();
    _INPUTDATA in = input(smaller, action);
    in.logFilePath = (dir.path() / "log.txt").string();
    in.logTimePrefix = "P";
    EXPECT_EQ(engine.ImagesStitchInterface(in, untouched_out), IMS::kStitchBadFrame) << action;
    expectUntouched(untouched_out, "action " + std::to_string(action));
  }
  EXPECT_EQ(dir.read("log.txt"),
            "P SDK_LOG ImagesStitchInterface action:0\nP SDK_LOG ImagesStitchInterface fails:-100\n"
            "P SDK_LOG ImagesStitchInterface action:1\nP SDK_LOG ImagesStitchInterface fails:-100\n");
  EXPECT_EQ(engine.tracker()->currentFrames().size(), 2u) << "nothing was done";
  EXPECT_EQ(engine.ImagesStitchInterface(input(larger, IMS::TRACK), out), IMS::kStitchOk);
  EXPECT_EQ(engine.ImagesStitchInterface(input(seq.bgra(10), IMS::SNAP), out), IMS::kStitchOk);

  // Once its last shot is deleted, a series may start again at any size.
  EXPECT_EQ(engine.ImagesStitchInterface(input(smaller, IMS::DELETE_LAST), out), IMS::kStitchOk);
  EXPECT_EQ(engine.ImagesStitchInterface(input(smaller, IMS::DELETE_LAST), out), IMS::kStitchOk);
  EXPECT_EQ(engine.ImagesStitchInterface(input(smaller, IMS::SNAP), out), IMS::kStitchOk);
  EXPECT_EQ(out.panorama.size(), cv::Size(240, 426));
}

TEST(ImagesStitchSeries, AnswersEveryActionFromResetToComplete) {
  const Sequence& seq = pan();
  ImagesStitch engine(1);
  _OUTPUTDATA out;
  const auto run = [&](int frame, int action, int index = 0, std::string name = "") {
    const cv::Mat bgra = seq.bgra(frame);
    return engine.ImagesStitchInterface(input(bgra, action, index, std::move(name)), out);
  };

  ASSERT_EQ(run(0, IMS::RESET), IMS::kStitchOk);
  EXPECT_EQ(out.action, IMS::RESET);
  EXPECT_EQ(out.logString, "SDK LOG:UnitImage is Reset.\n");
  EXPECT_TRUE(out.panorama.empty());
  EXPECT_EQ(out.bestPOV, -1);
  EXPECT_EQ(out.bestPovListIndex, -1);
  EXPECT_EQ(out.isValidHintLines, 0);

  ASSERT_EQ(run(0, IMS::TRACK), IMS::kStitchOk) << "no shot yet: nothing to lose";
  EXPECT_EQ(cv::norm(out.validImage, seq.rgb(0), cv::NORM_INF), 0) << "the working frame, red, green, blue";
  EXPECT_EQ(out.isValidHintLines, 0);
  EXPECT_EQ(out.logString, "");

  ASSERT_EQ(run(0, IMS::COMPLETE), IMS::kStitchOk) << "before the first shot";
  EXPECT_EQ(out.stitchingInfo, noShotText());
  EXPECT_EQ(out.logString, "SDK LOG:UnitImage is Complete.\n");
  EXPECT_EQ(run(0, IMS::DELETE_LAST), IMS::kStitchNothingToDelete);
  EXPECT_EQ(out.logString, "SDK LOG:UnitImage is Delete Last Image.\nCurrent snap frames size:0,Current bestpov:-1\n");
  EXPECT_EQ(out.stitchingInfo, noShotText()) << "kept across calls";

  ASSERT_EQ(run(0, IMS::SNAP, 10, "a"), IMS::kStitchOk);
  EXPECT_EQ(out.frameId, 10);
  EXPECT_EQ(cv::norm(out.homography, cv::Mat::eye(3, 3, CV_32F)), 0);
  EXPECT_EQ(out.homo, (std::array<float, 9>{1, 0, 0, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(out.pixelCorLen, 0);
  EXPECT_EQ(out.pixelCor, nullptr);
  EXPECT_EQ(out.logString, "SDK LOG:UnitImage is Snap.\nCurrent snap frames size:1,Current UUID:a,"
                           "Current homography:[1,0,0,0,1,0,0,0,1],Current bestpov:0\n");
  EXPECT_EQ(out.panorama.size(), cv::Size(360, 640));
  EXPECT_EQ(out.bestPOV, 10);
  EXPECT_EQ(out.bestPovListIndex, 0);

  int k = 1;
  for (; k < seq.size(); ++k) {
    ASSERT_EQ(run(k, IMS::TRACK, 10 + k), IMS::kStitchOk) << k;
    EXPECT_EQ(out.frameId, -1);
    if (out.isValidHintLines == 1 && out.overlap < 70) break;
  }
  ASSERT_LT(k, seq.size());
  const _OUTPUTDATA hinted = out;
  ASSERT_EQ(run(k, 7), IMS::kStitchUnknownAction);
  EXPECT_EQ(out.isValidHintLines, 0);
  EXPECT_EQ(out.logString, "");
  EXPECT_EQ(std::tie(out.hintLinesWidth, out.hintLinesHeight, out.p1x, out.p1y, out.p4x, out.p4y, out.overlap, out.status),
            std::tie(hinted.hintLinesWidth, hinted.hintLinesHeight, hinted.p1x, hinted.p1y, hinted.p4x, hinted.p4y,
                     hinted.overlap, hinted.status))
      << "an invalid hint leaves the caller's hint fields alone";

  ASSERT_EQ(run(k + 1, IMS::SNAP, 40, "b"), IMS::kStitchOk);
  EXPECT_EQ(out.frameId, 40);
  ASSERT_FALSE(out.homography.empty());
  for (int i = 0; i < 9; ++i) EXPECT_EQ(out.homo[static_cast<size_t>(i)], out.homography.at<float>(i / 3, i % 3));
  const IMS::PanoFrame& shot = *engine.tracker()->pano()->getFrames().back();
  ASSERT_GT(out.pixelCorLen, 0);
  EXPECT_EQ(out.pixelCorLen % 4, 0);
  ASSERT_EQ(out.pixelCorLen, shot.m_pixel_cor_len);
  EXPECT_TRUE(std::equal(out.pixelCor, out.pixelCor + out.pixelCorLen, shot.m_pixel_cor.get()));
  EXPECT_EQ(out.logString, "SDK LOG:UnitImage is Snap.\nCurrent snap frames size:2,Current UUID:b,Current homography:" +
                               shot.getRelativeHomoString() + ",Current bestpov:" +
                               std::to_string(out.bestPovListIndex) + "\n");

  ASSERT_EQ(run(k + 1, IMS::COMPLETE), IMS::kStitchOk);
  Json::Value info;
  ASSERT_TRUE(Json::Reader().parse(out.stitchingInfo, info));
  ASSERT_EQ(info["pair"].size(), 1u);
  EXPECT_EQ(info["pair"][0]["image1UUID"].asString(), "a");
  EXPECT_EQ(info["pair"][0]["image2UUID"].asString(), "b");
  EXPECT_EQ(info["bestPov"].asInt(), out.bestPovListIndex);
  const std::string complete = out.stitchingInfo;
  ASSERT_EQ(run(k + 2, IMS::TRACK), IMS::kStitchOk);
  EXPECT_EQ(out.stitchingInfo, complete) << "kept until the next COMPLETE";

  ASSERT_EQ(run(k + 2, IMS::DELETE_LAST), IMS::kStitchOk);
  EXPECT_EQ(out.logString, "SDK LOG:UnitImage is Delete Last Image.\nCurrent snap frames size:1,Current bestpov:0\n");
  EXPECT_EQ(out.frameId, -1);
  EXPECT_TRUE(out.homography.empty());
  EXPECT_EQ(out.homo, (std::array<float, 9>{}));

  ASSERT_EQ(run(k + 2, IMS::RESET), IMS::kStitchOk);
  EXPECT_EQ(engine.tracker(), nullptr);
}

TEST(ImagesStitchLog, WritesOneLinePerCallAndWhatTheActionsReport) {
  const photo_test::TempDir dir;
  const Sequence& seq = pan();
  ImagesStitch engine(1);
  const std::string path = (dir.path() / "engine.log").string();
  _OUTPUTDATA out;
  const auto run = [&](int frame, int action, int index = 0) {
    const cv::Mat bgra = seq.bgra(frame);
    _INPUTDATA in = input(bgra, action, index);
    in.logFilePath = path;
    in.logTimePrefix = "T0";
    return engine.ImagesStitchInterface(in, out);
  };
  run(0, IMS::RESET);
  run(0, IMS::TRACK);
  run(0, IMS::SNAP, 2);
  run(6, IMS::TRACK, 3);
  ASSERT_EQ(out.isValidHintLines, 1);
  const auto n = [](int v) { return std::to_string(v); };
  const std::string hinted = "T0 SDK_LOG ImagesStitchInterface TRACK res:0 validHintLines w/d:180/320 points:" + n(out.p1x) +
                             "," + n(out.p1y) + " " + n(out.p2x) + "," + n(out.p2y) + " " + n(out.p3x) + "," + n(out.p3y) +
                             " " + n(out.p4x) + "," + n(out.p4y) + " ol:" + n(out.overlap) + " s:" + n(out.status) + "\n";
  run(6, IMS::DELETE_LAST);
  run(6, IMS::DELETE_LAST);
  run(6, IMS::COMPLETE);
  run(6, 9);
  const cv::Mat tiny(640, 10, CV_8UC4);
  _INPUTDATA in = input(tiny, IMS::TRACK);
  in.logFilePath = path;
  engine.ImagesStitchInterface(in, out);

  EXPECT_EQ(dir.read("engine.log"),
            "T0 SDK_LOG ImagesStitchInterface action:3\n"
            "T0 SDK_LOG ImagesStitchInterface res:0\n"
            "T0 SDK_LOG ImagesStitchInterface action:0\n"
            "T0 SDK_LOG ImagesStitchInterface TRACK res:0 invalidHintLines\n"
            "T0 SDK_LOG ImagesStitchInterface action:1\n"
            "T0 SDK_LOG ImagesStitchInterface SNAP res:0 OKImg:1 OKPano:1 f_id:2 bestP:2 pts_len:0 homo:1,0,0,0,1,0,0,0,1\n"
            "T0 SDK_LOG ImagesStitchInterface action:0\n" +
                hinted +
                "T0 SDK_LOG ImagesStitchInterface action:2\n"
                "T0 SDK_LOG  DELLAST num_snap:1 num_pano_f:1\n"
                "T0 SDK_LOG ImagesStitchInterface res:0\n"
                "T0 SDK_LOG ImagesStitchInterface action:2\n"
                "T0 SDK_LOG  DELLAST num_snap:0 num_pano_f:0\n"
                "T0 SDK_LOG ImagesStitchInterface res:-1005\n"
                "T0 SDK_LOG ImagesStitchInterface action:4\n"
                "T0 SDK_LOG ImagesStitchInterface res:0\n"
                "T0 SDK_LOG ImagesStitchInterface action:9\n"
                "T0 SDK_LOG ImagesStitchInterface res:-1003\n");
}

}  // namespace
