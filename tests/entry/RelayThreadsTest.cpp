#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingHost.h"
#include "StitchModules/Managers/StitchResultRelay.h"
#include "StitchModules/Managers/VideoScreenRelay.h"
#include "foundation/TempFolder.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "sdk2/JpegFiles.h"
#include "support/Eventually.h"
#include "video_screen/VideoScreenTest.h"

namespace vantelle {
namespace {

// A video capture's relay to a recording host and entry screen; the main queue is virtual, every
// other queue a real thread.
class RelayThreadsTest : public ::testing::Test {
 protected:
  // Runs the main queue until `done` holds; whether it did before the hang ceiling.
  template <class Done>
  bool runMainUntil(Done done) {
    return test_support::eventually([&] {
      main->drain();
      return done();
    });
  }
  bool ended() const {
    const auto lines = transcript.lines();
    return !lines.empty() && lines.back() == "dismissed";
  }

  const std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{main};
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ThreadQueueProvider>()};
  entry_test::Transcript transcript;
  std::shared_ptr<entry_test::RecordingHost> host = std::make_shared<entry_test::RecordingHost>(transcript);
  std::shared_ptr<entry_test::RecordingPresenter> presenter = std::make_shared<entry_test::RecordingPresenter>(transcript);
  std::shared_ptr<StitchResultRelay> relay = entry_test::recordingRelay(1, host, presenter);
  std::shared_ptr<CameraConfig> config = relay->config();
};

// The video screen keeps its photos from its sample queue while the main thread ends the capture.
TEST_F(RelayThreadsTest, PhotosKeptOnTheSampleQueueReachTheHostOnTheMainThread) {
  platform::test::TempFolder folder;
  const auto screen = relay->beginScreen();

  constexpr int kPhotos = 6;
  std::vector<std::string> paths;
  for (int i = 0; i < kPhotos; ++i) {
    paths.push_back((folder / ("shot" + std::to_string(i) + ".jpg")).string());
    sdk2_test::writeJpeg(paths.back(), sdk2_test::testPicture(64, 48), 95);
  }
  const auto sampleQueue = platform::queueProvider()->serialQueue("com.quennet.videosamplequeue");
  for (int i = 0; i < kPhotos; ++i) {
    sampleQueue->post([relay = std::weak_ptr(relay), screen, path = paths[i], i] {
      if (const auto locked = relay.lock()) locked->keepPhoto(screen, path, i + 1, "", "V" + std::to_string(i), false);
      if (const auto locked = relay.lock(); locked && i == 2) locked->withdrawPhoto(screen, "fresh", path);
    });
  }
  std::atomic<bool> queued = false;
  sampleQueue->post([&] { queued = true; });
  while (!queued) main->drain();
  const std::string pano = (folder / "pano.jpg").string();
  sdk2_test::writeJpeg(pano, sdk2_test::testPicture(64, 48), 95);
  relay->finishVideo(screen, true, pano, "INFO");

  ASSERT_TRUE(runMainUntil([&] { return ended(); }));
  const auto lines = transcript.lines();
  int announced = 0, withdrawn = 0;
  for (const auto& line : lines) {
    announced += line.rfind("takeSinglePhoto ", 0) == 0;
    withdrawn += line.rfind("delPhoto ", 0) == 0;
  }
  EXPECT_EQ(announced, kPhotos);
  EXPECT_EQ(withdrawn, 1);
  EXPECT_EQ(lines[lines.size() - 3], "endTakePhoto [" + pano + "] INFO") << "after every photo";
}

int countStarting(const std::vector<std::string>& lines, std::string_view prefix) {
  int count = 0;
  for (const auto& line : lines) count += line.rfind(prefix, 0) == 0;
  return count;
}

// The video screen's own behaviour (its model: the widgets add nothing on this path) with the entry
// screen's closures: shots and withdrawals leave from the sample queue, a thread of its own fed by a
// camera thread, while the main thread undoes and finishes; the host hears all on the main queue.
TEST_F(RelayThreadsTest, TheVideoScreensSampleQueueRelaysThroughTheEntryClosures) {
  using namespace std::chrono_literals;
  const auto camera = test::hdCamera();
  platform::ScopedCaptureDeviceDiscovery discovery(std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{camera}));
  const auto motion = std::make_shared<platform::ScriptedMotionSource>();
  motion->setAvailability(platform::MotionAvailability::none());
  platform::ScopedMotionSource motionScope(motion);
  const auto engine = std::make_shared<test::FakeVideoEngine>();
  auto model = VideoScreenModel::make(engine);
  model->settings = videoScreenSettings(*config);
  model->setCallbacks(videoScreenCallbacks(relay, relay->beginScreen()));
  model->viewDidLoad();
  model->startMagnetometerUpdates();
  model->checkCameraPermissions();
  ASSERT_TRUE(test_support::eventually([&] { return camera->isStreaming(); }));
  engine->queueStatuses(std::vector<std::vector<float>>(8, test::trackedStatus(0, true, 1)));
  std::atomic<bool> stop = false;
  std::thread cameraThread([&] {
    for (std::int64_t frame = 0; !stop; ++frame) {
      camera->deliverFrame({frame, 30});
      std::this_thread::sleep_for(200us);
    }
  });
  model->didStartTakePhoto();
  EXPECT_TRUE(runMainUntil([&] { return countStarting(transcript.lines(), "takeSinglePhoto ") >= 3; }));
  model->didUndoPhoto();
  EXPECT_TRUE(runMainUntil([&] { return countStarting(transcript.lines(), "delPhoto ") == 1; }));
  EXPECT_TRUE(runMainUntil([&] { return model->stopSwitchValueChanged(); }));
  stop = true;
  cameraThread.join();
  model->pipeline()->runOnQueue([] {});  // the sample queue has handed over its last shot
  model->finishTakePhoto();
  ASSERT_TRUE(runMainUntil([&] { return ended(); }));

  const auto lines = transcript.lines();
  EXPECT_EQ(countStarting(lines, "takeSinglePhoto ") - countStarting(lines, "delPhoto "),
            static_cast<int>(model->pipeline()->shots().size()));
  ASSERT_GE(lines.size(), 3u);
  EXPECT_EQ(lines[lines.size() - 3].rfind("endTakePhoto [" + model->pipeline()->cachePath() + "preview.jpg]", 0), 0u)
      << "after every photo: " << ::testing::PrintToString(lines);
  EXPECT_EQ(lines[lines.size() - 2], "overlay hidden");
  model.reset();
}

}  // namespace
}  // namespace vantelle
