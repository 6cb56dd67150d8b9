#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "RecordingHost.h"
#include "StitchModules/Managers/StitchResultRelay.h"
#include "Utils/ImageUtils.h"
#include "foundation/TempFolder.h"
#include "sdk2/JpegFiles.h"
#include "sdk2/VirtualQueues.h"

namespace vantelle {
namespace {

using Lines = std::vector<std::string>;
using entry_test::RecordingHost;
using entry_test::RecordingPresenter;
using entry_test::Transcript;

std::string imageFolderPath(const std::string& name) { return *ImageUtils::withDirectory(name); }

std::string photoReport(std::string_view label, const std::string& path, std::int64_t index, const std::string& id) {
  return "SDK_Stitching " + nlohmann::json{{label, {{"imagePath", path}, {"index", index}, {"imageId", id}, {"pair", "{}"}}}}.dump();
}

std::string endReport(std::string_view label, const std::string& path) {
  return "SDK_Stitching " + nlohmann::json{{label, {{"imagePath", path}, {"stitchingInfo", "INFO"}}}}.dump();
}

// A relay with a recording host and entry screen; every queue is virtual.
class StitchResultRelayTest : public sdk2_test::VirtualQueuesTest {
 protected:
  platform::test::TempFolder folder;
  Transcript transcript;
  std::shared_ptr<RecordingHost> host = std::make_shared<RecordingHost>(transcript);
  entry_test::ScopedReporter reporter{host.get()};
  std::shared_ptr<RecordingPresenter> presenter = std::make_shared<RecordingPresenter>(transcript);
  std::shared_ptr<StitchResultRelay> relay = entry_test::recordingRelay(0, host, presenter);
  std::shared_ptr<CameraConfig> config = relay->config();

  // A JPEG file as a video or flow screen leaves it.
  std::string photoFile(const std::string& name) {
    const std::string path = (folder / name).string();
    sdk2_test::writeJpeg(path, sdk2_test::testPicture(64, 48), 95);
    return path;
  }
  Lines run() {
    queues->drain();
    return transcript.lines();
  }
};

TEST_F(StitchResultRelayTest, APhotoSeriesAnnouncesEachPhotoThenEndsWithItsPanorama) {
  const auto screen = relay->beginScreen();
  relay->keepImage(screen, sdk2_test::testPicture(64, 48), 1, "{}", "P1");
  relay->keepImage(screen, sdk2_test::testPicture(64, 48), 2, "{}", "P2");
  queues->drain();
  relay->withdrawImage(screen, "P2");
  relay->finishSeries(screen, true, sdk2_test::testPicture(96, 48), "INFO");
  const std::string p1 = imageFolderPath("P1.jpg"), p2 = imageFolderPath("P2.jpg"), pano = imageFolderPath("GROUP-1.jpg");
  EXPECT_EQ(run(), (Lines{"takeSinglePhoto " + p1 + " 1 P1 {}", photoReport("Classic", p1, 1, "P1"),
                          "takeSinglePhoto " + p2 + " 2 P2 {}", photoReport("Classic", p2, 2, "P2"), "overlay shown",
                          "delPhoto " + p2, "endTakePhoto [" + pano + "] INFO", endReport("Classic", pano),
                          "overlay hidden", "dismissed"}));
  EXPECT_TRUE(std::filesystem::exists(p2)) << "deleting is the host's business";
  EXPECT_TRUE(std::filesystem::exists(pano));
}

TEST_F(StitchResultRelayTest, AVideoCaptureAnnouncesItsPhotosAndPanoramaFile) {
  config->userSelectedStitchingMode = 1;
  const std::string shot = photoFile("shot.jpg"), pano = photoFile("pano.jpg");
  const auto screen = relay->beginScreen();
  relay->keepPhoto(screen, shot, 1, "", "V1", false);
  relay->withdrawPhoto(screen, "V-fresh", shot);
  relay->finishVideo(screen, true, pano, "INFO");
  EXPECT_EQ(run(), (Lines{"overlay shown", "delPhoto " + shot, "takeSinglePhoto " + shot + " 1 V1 ",
                          "SDK_Stitching " + nlohmann::json{{"Video", {{"imagePath", shot}, {"index", 1}, {"imageId", "V1"}, {"pair", ""}}}}.dump(),
                          "endTakePhoto [" + pano + "] INFO", endReport("Video", pano), "overlay hidden", "dismissed"}));
}

TEST_F(StitchResultRelayTest, AFlowCaptureEndsWithoutDismissalAndDropsItsVideo) {
  config->userSelectedStitchingMode = 3;
  for (const bool upload : {false, true}) {
    transcript.clear();
    config->enableUploadVideo = upload;
    const std::string key = photoFile("key.jpg"), pano = photoFile("pano.jpg"), video = (folder / "video.mp4").string();
    std::ofstream(video) << "mp4";
    const auto screen = relay->beginScreen();
    relay->keepPhoto(screen, key, 1, "", "K1", true);
    relay->finishFlow(screen, pano, "INFO", video);
    EXPECT_EQ(run(), (Lines{"takeSinglePhoto " + key + " 1 K1 ",
                            "SDK_Stitching " + nlohmann::json{{"Flow", {{"imagePath", key}, {"index", 1}, {"imageId", "K1"}, {"pair", ""}}}}.dump(),
                            "endTakePhoto [" + pano + "] INFO", endReport("Flow", pano)}));
    EXPECT_EQ(std::filesystem::exists(video), upload);
  }
}

TEST_F(StitchResultRelayTest, TheFlowEndArrivesAfterTheEntryScreenIsGone) {
  const std::string pano = photoFile("pano.jpg");
  const auto screen = relay->beginScreen();
  relay->finishFlow(screen, pano, "INFO", "");
  presenter.reset();
  relay.reset();
  EXPECT_EQ(run(), (Lines{"endTakePhoto [" + pano + "] INFO", endReport("Classic", pano)}));
}

TEST_F(StitchResultRelayTest, AFinishWithoutPhotosOnlyClearsAll) {
  std::filesystem::remove(imageFolderPath("GROUP-1.jpg"));
  for (const bool video : {false, true}) {
    transcript.clear();
    const auto screen = relay->beginScreen();
    if (video) {
      relay->finishVideo(screen, false, "/nowhere/pano.jpg", "INFO");
    } else {
      relay->finishSeries(screen, false, sdk2_test::testPicture(64, 48), "INFO");
    }
    EXPECT_EQ(run(), (Lines{"overlay shown", "clearAll", "overlay hidden", "dismissed"}));
  }
  EXPECT_FALSE(std::filesystem::exists(imageFolderPath("GROUP-1.jpg")));
}

TEST_F(StitchResultRelayTest, APanoramaThatCannotBeSavedStillEndsTheCapture) {
  config->groupId = "../escape";
  const auto screen = relay->beginScreen();
  relay->finishSeries(screen, true, cv::Mat(), "INFO");
  const Lines lines = run();
  ASSERT_EQ(lines.size(), 7u);
  EXPECT_EQ(lines[1].rfind("SDK_Error {", 0), 0u) << "the refused group id";
  EXPECT_EQ(lines[2].rfind("SDK_Error The photo final_pano could not be saved", 0), 0u);
  EXPECT_EQ(Lines(lines.begin() + 3, lines.end()),
            (Lines{"endTakePhoto [] INFO", endReport("Classic", ""), "overlay hidden", "dismissed"}));
}

TEST_F(StitchResultRelayTest, APhotoWithdrawnInWorkIsOnlyWithdrawn) {
  const auto screen = relay->beginScreen();
  relay->keepImage(screen, sdk2_test::testPicture(64, 48), 1, "{}", "P1");
  relay->withdrawImage(screen, "P1");
  EXPECT_EQ(run(), Lines{"delPhoto " + imageFolderPath("P1.jpg")});

  transcript.clear();
  config->userSelectedStitchingMode = 3;
  relay->keepPhoto(screen, photoFile("k.jpg"), 1, "", "K1", true);
  relay->withdrawPhoto(screen, "K1", "/k.jpg");
  EXPECT_EQ(run(), Lines{}) << "a flow keyframe's withdrawal is not announced";
}

TEST_F(StitchResultRelayTest, PhotosOfAnEndedCaptureAreNeverAnnouncedAndTheirFilesGo) {
  struct Case {
    std::string name;
    std::function<void(StitchResultRelay::Ticket)> end;
    Lines heard;
  };
  const std::vector<Case> cases = {
      {"cancel", [&](auto screen) { relay->cancel(screen, {"a.jpg"}, true); }, {"cancelTakePhoto a.jpg", "dismissed"}},
      {"video cancel", [&](auto screen) { relay->cancel(screen, {}, false); }, {"cancelTakePhoto", "dismissed"}},
      {"mode switch", [&](auto screen) { relay->changeMode(screen, true, StitchingMode::video); }, {"clearAll", "screen video"}},
      {"flow redo", [&](auto screen) { relay->redo(screen); }, {"clearAll"}},
      {"flow quit", [&](auto screen) { relay->quit(screen); }, {}},
  };
  for (const Case& c : cases) {
    transcript.clear();
    const auto screen = relay->beginScreen();
    relay->keepImage(screen, sdk2_test::testPicture(64, 48), 1, "{}", "S1");
    const std::string shot = photoFile("shot.jpg");
    relay->keepPhoto(screen, shot, 2, "", "S2", false);
    c.end(screen);
    EXPECT_EQ(run(), c.heard) << c.name;
    EXPECT_FALSE(std::filesystem::exists(imageFolderPath("S1.jpg"))) << c.name;
    EXPECT_FALSE(std::filesystem::exists(shot)) << c.name;
    if (c.name == "flow redo") continue;  // the same screen captures again
    relay->keepPhoto(screen, photoFile("late.jpg"), 3, "", "S3", false);
    relay->finishSeries(screen, false, {}, "");
    relay->finishFlow(screen, photoFile("late_pano.jpg"), "INFO", "");
    EXPECT_EQ(run(), c.heard) << c.name << ": a discarded screen is not heard";
  }
}

TEST_F(StitchResultRelayTest, AModeSwitchKeepsTheConfiguredLabel) {
  const auto classic = relay->beginScreen();
  relay->changeMode(classic, false, StitchingMode::video);
  EXPECT_EQ(run(), Lines{});
  relay->changeMode(classic, true, StitchingMode::video);
  EXPECT_EQ(transcript.lines(), Lines{"clearAll"}) << "the screen is replaced after its callback returns";
  EXPECT_EQ(run(), (Lines{"clearAll", "screen video"}));
  transcript.clear();
  const auto video = relay->beginScreen();
  const std::string shot = photoFile("shot.jpg");
  relay->keepPhoto(video, shot, 1, "", "V1", false);
  EXPECT_EQ(run(), (Lines{"takeSinglePhoto " + shot + " 1 V1 ",
                          "SDK_Stitching " + nlohmann::json{{"Classic", {{"imagePath", shot}, {"index", 1}, {"imageId", "V1"}, {"pair", ""}}}}.dump()}));
}

TEST_F(StitchResultRelayTest, WithoutAHostNothingIsProcessedButTheModeStillSwitches) {
  relay->setHost(nullptr);
  const auto screen = relay->beginScreen();
  relay->keepImage(screen, sdk2_test::testPicture(64, 48), 1, "{}", "N1");
  relay->cancel(screen, {}, false);
  relay->finishSeries(screen, false, {}, "");
  EXPECT_EQ(run(), Lines{});
  EXPECT_FALSE(std::filesystem::exists(imageFolderPath("N1.jpg")));
  relay->changeMode(screen, true, StitchingMode::video);
  EXPECT_EQ(run(), Lines{"screen video"});
}

TEST_F(StitchResultRelayTest, ACancelPrecedesNothingOfItsPhotos) {
  const auto screen = relay->beginScreen();
  relay->keepImage(screen, sdk2_test::testPicture(64, 48), 1, "{}", "C1");
  relay->keepImage(screen, sdk2_test::testPicture(64, 48), 2, "{}", "C2");
  relay->cancel(screen, {"x"}, true);
  EXPECT_EQ(transcript.lines(), Lines{}) << "the photo series' cancel waits for the next main turn";
  EXPECT_EQ(run(), (Lines{"cancelTakePhoto x", "dismissed"}));
}

}  // namespace
}  // namespace vantelle
