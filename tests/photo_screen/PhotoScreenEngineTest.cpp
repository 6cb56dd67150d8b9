// The photo-series screen's model with the real photo engine: a shelfsim recording played by the
// replay camera and its motion samples by the replay motion source, in step on one virtual clock; and
// frames handed over directly where a case needs one exact frame.
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "Model/StitchInfo.h"
#include "Tools/StitchCamera.h"
#include "cameras/Recordings.h"
#include "photo_screen/PhotoScreenFixture.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/MotionSource.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/devices/ReplayMotionSource.h"
#include "platform/foundation/Paths.h"
#include "support/StepRightWalk.h"

namespace photo_screen_test {
namespace {

using vantelle::CameraConfig;
using vantelle::CVHandlerType;
using vantelle::StitchCameraModel;

class PhotoScreenEngineTest : public PhotoScreenTest {
 protected:
  static void SetUpTestSuite() {
    walk_ = new shelfsim::Simulation(test_support::stepRightWalk());
    const auto parent = std::filesystem::path(::testing::TempDir()) / "photo_screen_walk";
    std::filesystem::remove_all(parent);
    recording_ = new std::filesystem::path(vantelle::test::writeRecording(*walk_, parent, shelfsim::RecordingFormat::Nv12));
  }
  static void TearDownTestSuite() {
    std::filesystem::remove_all(recording_->parent_path());
    delete recording_;
    delete walk_;
  }

  // Frame `index` of the walk as the camera's pixel buffer (B, G, R, A).
  static cv::Mat walkFrame(int index) { return walk_->renderBgra(walk_->frame(index)); }

  // Makes the walk's replay camera the phone's camera and its motion samples the phone's motion,
  // both starting now.
  void installWalk() {
    auto opened = platform::ReplayCaptureDevice::open(*recording_, {queues});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::ReplayCaptureDevice>>(opened));
    discovery_.emplace(std::make_shared<platform::CaptureDeviceDiscovery>(
        std::vector<std::shared_ptr<platform::CaptureDevice>>{std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened)}));
    motion_.emplace(std::make_shared<platform::ReplayMotionSource>(platform::readMotionCsv(*recording_ / "motion.csv"),
                                                                   queues->clock().now()));
  }

  // Hands the screen every fifth frame of the walk from `first` to `last`, as the camera samples them,
  // each answered before the next.
  void play(StitchCameraModel& screen, int first, int last) {
    for (int frame = first; frame <= last; frame += 5) {
      deliver(screen, walkFrame(frame));
      queues->drain();
    }
  }

  double now() const { return std::chrono::duration<double>(queues->clock().now().time_since_epoch()).count(); }

  std::optional<platform::ScopedCaptureDeviceDiscovery> discovery_;
  std::optional<platform::ScopedMotionSource> motion_;

 private:
  static inline shelfsim::Simulation* walk_ = nullptr;
  static inline std::filesystem::path* recording_ = nullptr;
};

TEST_F(PhotoScreenEngineTest, WalkWithThreeTakesAnUndoAndTheFinish) {
  installWalk();
  const auto screen = makeScreen();
  screen->startCamera();
  queues->drain();
  ASSERT_TRUE(screen->camera()->captureSession()->isRunning());

  // The user: a shot in each of the first three holds once the screen allows it, an undo in the
  // third hold, the finish in the fourth.
  const double takeFrom[] = {1.0, 3.3, 5.3};
  std::size_t takes = 0;
  bool undone = false;
  std::optional<double> finishedAt;
  while (now() < 9.9 && !finishedAt) {
    advance(0.01);
    if (takes < 3 && now() >= takeFrom[takes] && screen->buttons().take) {
      ASSERT_LT(now(), takeFrom[takes] + 0.7) << "the take stayed closed in the hold of shot " << takes + 1;
      ASSERT_TRUE(screen->isStable());
      screen->startClicked();
      ++takes;
    } else if (takes == 3 && !undone && now() >= 5.8 && screen->buttons().retake) {
      screen->retakeClicked();
      undone = true;
    } else if (undone && now() >= 7.3 && screen->buttons().finish) {
      screen->finishClicked();
      finishedAt = now();
    }
  }
  ASSERT_TRUE(finishedAt) << takes << " takes, undone " << undone;
  screen->stopCamera();
  queues->drain();

  ASSERT_EQ(photoCalls.size(), 4u);
  for (std::size_t i = 0; i < 3; ++i) {
    EXPECT_TRUE(photoCalls[i].kept);
    EXPECT_EQ(photoCalls[i].count, static_cast<std::int64_t>(i + 1));
    EXPECT_EQ(photoCalls[i].image.size(), cv::Size(360, 640));
    EXPECT_EQ(photoCalls[i].image.type(), CV_8UC3);
  }
  EXPECT_NE(photoCalls[1].pair.find(R"(\"image1Index\":0, \"image2Index\":1,)"), std::string::npos) << photoCalls[1].pair;
  EXPECT_FALSE(photoCalls[3].kept);
  EXPECT_EQ(photoCalls[3].photoId, photoCalls[2].photoId);

  ASSERT_EQ(endCalls.size(), 1u);
  ASSERT_EQ(endCalls[0].photos.size(), 2u);
  EXPECT_EQ(endCalls[0].photos[1].id, photoCalls[1].photoId);
  EXPECT_FALSE(endCalls[0].panorama.empty());
  EXPECT_GT(endCalls[0].panorama.cols, 400) << "two shots a third of a view apart";
  const auto record = vantelle::decodeModelStitchInfo(endCalls[0].info);
  ASSERT_TRUE(record.value) << record.error;
  EXPECT_EQ(record.value->stitchingInfoVersion, 0);
  ASSERT_EQ(record.value->pair.size(), 1u);
  EXPECT_EQ(record.value->pair[0].homography.size(), 9u);
  EXPECT_TRUE(reportsOf("SDK_Error").empty());

  // The strip's image is also written to Documents.
  const cv::Mat written = cv::imread((platform::Paths::shared().documents() / "stitching.jpg").string());
  EXPECT_EQ(written.size(), endCalls[0].panorama.size());
}

TEST_F(PhotoScreenEngineTest, AFirstFrameTakeAndATakeWithASwallowedCodeLeaveTheScreenWorking) {
  const auto screen = makeScreen();
  screen->stable();
  // The shot's frame is the holder's first: the engine resets on it and answers as for a track.
  screen->startClicked();
  deliver(*screen, walkFrame(0), true);
  queues->drain();
  EXPECT_EQ(screen->cvType(), CVHandlerType::track);
  EXPECT_TRUE(photoCalls.empty());
  EXPECT_TRUE(screen->buttons().take);

  // A shot whose frame the engine cannot read (-100, no text): back to track, no label, no report.
  advance(1.0);
  deliver(*screen, walkFrame(3));
  queues->drain();
  const auto labels = screen->labels();
  screen->startClicked();
  cv::Mat bgr;
  cv::cvtColor(walkFrame(6), bgr, cv::COLOR_BGRA2BGR);
  screen->didFetchDataOutputSampleBuffer(cv::Mat(4, 4, CV_8UC4, cv::Scalar::all(255)), bgr, bgr);
  queues->drain();
  EXPECT_EQ(screen->cvType(), CVHandlerType::track);
  EXPECT_TRUE(photoCalls.empty());
  EXPECT_EQ(screen->labels().error, labels.error);
  EXPECT_TRUE(reportsOf("SDK_Error").empty());

  // And the next shot is kept.
  advance(1.0);
  deliver(*screen, walkFrame(9));
  queues->drain();
  ASSERT_TRUE(screen->buttons().take);
  screen->startClicked();
  deliver(*screen, walkFrame(12), true);
  queues->drain();
  ASSERT_EQ(photoCalls.size(), 1u);
  EXPECT_EQ(photoCalls[0].count, 1);
}

TEST_F(PhotoScreenEngineTest, OneUndoDeletesOneShotWhileFramesKeepComing) {
  const auto screen = makeScreen();
  screen->stable();
  int next = 0;
  for (const int frame : {30, 100}) {
    play(*screen, next, frame - 5);
    ASSERT_TRUE(screen->buttons().take) << frame;
    screen->startClicked();
    deliver(*screen, walkFrame(frame), true);
    queues->drain();
    advance(1.0);
    next = frame + 5;
  }
  ASSERT_EQ(screen->photos().size(), 2u);

  // Two frames reach the screen before the engine's answer to the first is delivered.
  for (int undo = 0; undo < 2; ++undo) {
    screen->retakeClicked();
    ASSERT_EQ(screen->cvType(), CVHandlerType::retake);
    deliver(*screen, walkFrame(103 + 3 * undo));
    deliver(*screen, walkFrame(104 + 3 * undo));
    queues->drain();
    EXPECT_EQ(screen->cvType(), CVHandlerType::track);
  }
  // Two withdrawals for two undos, and the engine agreed both times (a third deletion would have
  // failed with "nothing to delete").
  ASSERT_EQ(photoCalls.size(), 4u);
  EXPECT_FALSE(photoCalls[2].kept);
  EXPECT_FALSE(photoCalls[3].kept);
  EXPECT_EQ(photoCalls[3].photoId, photoCalls[0].photoId);
  EXPECT_TRUE(screen->photos().empty());
  EXPECT_TRUE(screen->previewStripImage().empty());
  EXPECT_TRUE(reportsOf("SDK_Error").empty());
}

TEST_F(PhotoScreenEngineTest, QualityDialogsAndTheirUndo) {
  const struct {
    const char* name;
    bool sku;
    bool angle;
    double allowLargeAngle;
    double minSkuSizeRatio;
    std::optional<std::string> title;  // none: no dialog
    int verdict;
  } cases[] = {
      // The evaluator runs without models here: one box over the whole photo, one level line.
      {"foreground too small", true, false, 20, 2.0, "Faraway!", 1},
      {"lines lean", false, true, -1, 0.3, "Large Angle!", 2},
      {"lines lean, not checked", true, false, -1, 0.3, std::nullopt, 2},
      {"fine", true, true, 20, 0.3, std::nullopt, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    view->alerts.clear();
    photoCalls.clear();
    eventCalls.clear();
    CameraConfig config;
    config.isUseSkuSizeModel = c.sku;
    config.isUseLargeAngleModel = c.angle;
    config.allowLargeAngle = c.allowLargeAngle;
    config.minSkuSizeRatio = c.minSkuSizeRatio;
    const auto screen = makeScreen(config);
    screen->stable();
    deliver(*screen, walkFrame(0));
    queues->drain();
    screen->startClicked();
    deliver(*screen, walkFrame(3), true);
    if (!c.title) {
      EXPECT_TRUE(view->alerts.empty());
      continue;
    }
    ASSERT_EQ(view->alerts.size(), 1u);
    const auto alert = view->alerts[0];
    EXPECT_EQ(alert.title, c.title);
    EXPECT_EQ(alert.message.find("Do you want to undo and retake the image?\nTip: "), 0u) << alert.message;
    ASSERT_TRUE(alert.left && alert.right);
    EXPECT_EQ(alert.left->title, "Ignore");
    EXPECT_FALSE(alert.left->action);
    EXPECT_EQ(alert.right->title, "Undo");
    EXPECT_TRUE(alert.right->isBlue);

    // Undo while the shot is still being handed over: nothing to undo yet, but the host hears of it.
    alert.right->action();
    EXPECT_EQ(screen->cvType(), CVHandlerType::take);
    EXPECT_EQ(eventCalls, (std::vector<std::pair<int, int>>{{c.verdict, 0}}));
    queues->drain();
    ASSERT_EQ(photoCalls.size(), 1u) << "the photo is stored regardless";
    advance(0.5);

    // Undo once it is kept withdraws it.
    alert.right->action();
    EXPECT_EQ(screen->cvType(), CVHandlerType::retake);
    deliver(*screen, walkFrame(6));
    queues->drain();
    ASSERT_EQ(photoCalls.size(), 2u);
    EXPECT_FALSE(photoCalls[1].kept);
    EXPECT_EQ(eventCalls.size(), 2u);
  }
}

}  // namespace
}  // namespace photo_screen_test
