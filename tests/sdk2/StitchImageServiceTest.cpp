#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "JpegFiles.h"
#include "StitchModules/Managers/StitchImageService.h"
#include "Utils/Constants.h"
#include "Utils/ImageUtils.h"
#include "Utils/LogReporter.h"
#include "VirtualQueues.h"
#include "foundation/TempFolder.h"

namespace vantelle {
namespace {

using Events = std::vector<std::string>;

class StitchImageServiceTest : public sdk2_test::VirtualQueuesTest {
 protected:
  platform::test::TempFolder folder;
  std::unique_ptr<StitchImageService> service = std::make_unique<StitchImageService>();
  Events events;  // what reached the callbacks, in order

  std::string photo(const std::string& name, int width = 64, int height = 48) {
    const std::string path = (folder / name).string();
    sdk2_test::writeJpeg(path, sdk2_test::testPicture(width, height), 95);
    return path;
  }

  // Processes photo `id` with callbacks that record "<id> success <path>" or "<id> withdrawn <path>".
  void process(const std::string& id, const std::string& path, PhotoProcessConfig config = {}) {
    service->processPhoto(
        id, path, config, [this, id](const std::string& p) { events.push_back(id + " success " + p); },
        [this, id](const std::string& p) { events.push_back(id + " withdrawn " + p); });
  }

  void withdraw(const std::string& id, const std::string& path) {
    service->requestDelete(id, path, [this, id](const std::string& p) { events.push_back(id + " deleted " + p); });
  }

  void wait() {
    service->waitForCompletion([this] { events.push_back("all done"); });
  }
};

TEST_F(StitchImageServiceTest, AFlowKeyframeIsCompressedTaggedAndAnnounced) {
  const std::string keyframe = photo("keyframe_1.jpg", 1921, 8);
  Constants::setZoomRatio(1.5f);
  Constants::setLocationInfo({31.2, 121.5, 8, "2024-05-01 10:00:00", "GPS"});
  process("k1", keyframe, {100, true, true});
  wait();
  queues->drain();
  Constants::setZoomRatio(1.0f);
  Constants::setLocationInfo({});

  EXPECT_EQ(events, (Events{"k1 success " + keyframe, "all done"}));
  EXPECT_EQ(sdk2_test::quantisationTable(keyframe), sdk2_test::quantisationTableFor(60));
  const auto exif = sdk2_test::exifEntries(keyframe);
  EXPECT_EQ(exif->at("Exif.Photo.UserComment"), "2024-05-01 10:00:00, Provider: GPS, Accuracy: 8.0m, zoomRatio: 1.5");
  EXPECT_EQ(exif->at("Exif.GPSInfo.GPSLatitudeRef"), "N");
  EXPECT_EQ(platform::test::folderEntries(folder.path()), std::vector<std::string>{"keyframe_1.jpg"});
}

TEST_F(StitchImageServiceTest, AQualityOutsideTheRangeSkipsOnlyTheCompression) {
  const std::string path = photo("a.jpg");
  process("a", path, {101, false, true});
  queues->drain();
  EXPECT_EQ(events, Events{"a success " + path});
  EXPECT_EQ(sdk2_test::quantisationTable(path), sdk2_test::quantisationTableFor(95));
  EXPECT_NE(sdk2_test::exifEntries(path)->at("Exif.Photo.UserComment").find("zoomRatio: 1.0"), std::string::npos);
}

TEST_F(StitchImageServiceTest, AWithdrawalDuringTheChainReplacesTheAnnouncement) {
  const std::string a = photo("a.jpg"), b = photo("b.jpg");
  process("a", a);
  process("b", b);
  withdraw("a", "/photos/a-first.jpg");
  withdraw("a", "/photos/a-second.jpg");
  EXPECT_TRUE(events.empty());
  queues->drain();
  EXPECT_EQ(events, (Events{"a withdrawn /photos/a-second.jpg", "b success " + b}));
}

TEST_F(StitchImageServiceTest, AWithdrawalOfAPhotoNotInWorkActsAtOnce) {
  withdraw("never-seen", "/photos/x.jpg");
  EXPECT_TRUE(events.empty()) << "on the main queue, not inline";
  queues->drain();
  const std::string a = photo("a.jpg");
  process("a", a);
  queues->drain();
  withdraw("a", a);
  queues->drain();
  EXPECT_EQ(events, (Events{"never-seen deleted /photos/x.jpg", "a success " + a, "a deleted " + a}));
}

TEST_F(StitchImageServiceTest, ResetForgetsThePhotosInWork) {
  const std::string a = photo("a.jpg");
  process("a", a);
  withdraw("a", "/photos/a.jpg");
  service->reset();
  queues->drain();
  withdraw("a", "/photos/a.jpg");
  queues->drain();
  EXPECT_EQ(events, (Events{"a success " + a, "a deleted /photos/a.jpg"}));
}

TEST_F(StitchImageServiceTest, TheSameIdTwiceIsInWorkUntilTheFirstChainEnds) {
  const std::string quick = photo("quick.jpg"), slow = photo("slow.jpg");
  service->processPhoto(
      "k", quick, {101, false, true},
      [&](const std::string& p) {
        events.push_back("k success " + p);
        withdraw("k", "/photos/k.jpg");  // the second chain still runs
      },
      [&](const std::string& p) { events.push_back("k withdrawn " + p); });
  process("k", slow, {50, false, true});
  queues->drain();
  EXPECT_EQ(events, (Events{"k success " + quick, "k deleted /photos/k.jpg", "k success " + slow}));
}

TEST_F(StitchImageServiceTest, WaitingLastsUntilEveryChainHasDelivered) {
  wait();
  EXPECT_TRUE(events.empty());
  queues->drain();
  EXPECT_EQ(events, Events{"all done"});

  events.clear();
  const std::string a = photo("a.jpg"), b = photo("b.jpg");
  process("a", a, {100, false, true});
  process("b", b);
  wait();
  queues->drain();
  ASSERT_EQ(events.size(), 3u);
  EXPECT_EQ(events.back(), "all done");
}

TEST_F(StitchImageServiceTest, AnImageIsSavedInTheImageFolder) {
  service->processImage(
      "final_pano", sdk2_test::testPicture(64, 48), "GROUP-1.jpg", {},
      [&](const std::string& p) { events.push_back("success " + p); },
      [&](const std::string& p) { events.push_back("withdrawn " + p); });
  queues->drain();
  EXPECT_EQ(events, Events{"success " + *ImageUtils::withDirectory("GROUP-1.jpg")});
}

TEST_F(StitchImageServiceTest, AnImageThatCannotBeSavedIsReportedAndAnnouncedWithoutAPath) {
  std::vector<std::pair<std::string, std::string>> reports;
  LogReporter::shared().setOnTaggedLog(
      [&](const std::string& tag, const std::string& message) { reports.emplace_back(tag, message); });
  const auto processUnsaved = [&](const std::string& id) {
    service->processImage(
        id, sdk2_test::testPicture(64, 48), "../GROUP-1.jpg", {100, true, true},
        [&, id](const std::string& p) { events.push_back(id + " success [" + p + "]"); },
        [&, id](const std::string& p) { events.push_back(id + " withdrawn " + p); });
  };
  processUnsaved("final_pano");
  processUnsaved("p2");
  withdraw("p2", "/photos/p2.jpg");
  wait();
  queues->drain();
  LogReporter::shared().setOnTaggedLog({});
  EXPECT_EQ(events, (Events{"final_pano success []", "p2 withdrawn /photos/p2.jpg", "all done"}));
  ASSERT_EQ(reports.size(), 2u);
  EXPECT_EQ(reports[0].first, "SDK_Error");
  EXPECT_NE(reports[0].second.find("final_pano"), std::string::npos);
}

TEST_F(StitchImageServiceTest, PhotosMayComeFromAnotherThread) {
  const std::string a = photo("a.jpg"), b = photo("b.jpg");
  std::thread sampleQueue([&] {
    process("a", a);
    process("b", b);
    withdraw("b", "/photos/b.jpg");
  });
  sampleQueue.join();
  wait();
  queues->drain();
  EXPECT_EQ(events, (Events{"a success " + a, "b withdrawn /photos/b.jpg", "all done"}));
}

TEST_F(StitchImageServiceTest, AServiceThatIsGoneDeliversNothing) {
  process("a", photo("a.jpg"));
  withdraw("b", "/photos/b.jpg");
  service.reset();
  queues->drain();
  EXPECT_TRUE(events.empty());
}

}  // namespace
}  // namespace vantelle
