#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "RecordingHost.h"
#include "StitchModules/Managers/StitchResultRelay.h"
#include "foundation/TempFolder.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "sdk2/JpegFiles.h"

namespace vantelle {
namespace {

// The video screen keeps its photos from its sample queue while the main thread ends the capture;
// the service's queues are real threads.
TEST(RelayThreadsTest, PhotosKeptOnTheSampleQueueReachTheHostOnTheMainThread) {
  const auto main = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope(main);
  platform::ScopedQueueProvider providerScope(std::make_shared<platform::ThreadQueueProvider>());
  platform::test::TempFolder folder;
  entry_test::Transcript transcript;
  auto host = std::make_shared<entry_test::RecordingHost>(transcript);
  auto presenter = std::make_shared<entry_test::RecordingPresenter>(transcript);
  auto config = std::make_shared<CameraConfig>();
  config->userSelectedStitchingMode = 1;
  auto relay = StitchResultRelay::make(config);
  relay->setHost(host);
  relay->setPresenter(presenter);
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

  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  auto ended = [&] {
    const auto lines = transcript.lines();
    return !lines.empty() && lines.back() == "dismissed";
  };
  while (!ended() && std::chrono::steady_clock::now() < deadline) {
    main->drain();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  const auto lines = transcript.lines();
  ASSERT_TRUE(ended());
  int announced = 0, withdrawn = 0;
  for (const auto& line : lines) {
    announced += line.rfind("takeSinglePhoto ", 0) == 0;
    withdrawn += line.rfind("delPhoto ", 0) == 0;
  }
  EXPECT_EQ(announced, kPhotos);
  EXPECT_EQ(withdrawn, 1);
  EXPECT_EQ(lines[lines.size() - 3], "endTakePhoto [" + pano + "] INFO") << "after every photo";
}

}  // namespace
}  // namespace vantelle
