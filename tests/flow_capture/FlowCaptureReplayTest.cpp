// A whole flow capture without a screen: a shelfsim recording played by the replay camera through
// the flow camera into the orchestrator, with the real engine and recorder, in virtual time; the
// stitched homographies are checked against the simulator's ground truth.
#include <atomic>
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <gtest/gtest.h>
extern "C" {
#include <libavutil/log.h>
}

#include "StitchModules/Managers/FlowStitchManager.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "StitchModules/Managers/StitchFlowAdapter.h"
#include "cameras/Recordings.h"
#include "cameras/VirtualCameras.h"
#include "foundation/TempFolder.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/media/VideoFileReader.h"
#include "support/Eventually.h"
#include "walked_shelf.h"

namespace vantelle {
namespace {

using Phase = StitchFlowPhase;

cv::Point2d project(const cv::Matx33d& H, cv::Point2d p) {
  const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// The frame time in milliseconds a keyframe file is named after ("…/keyframe_<ms>[_n].jpg").
std::int64_t keyframeTime(const std::string& path) {
  const std::string name = std::filesystem::path(path).stem().string();
  std::int64_t ms = -1;
  const char* digits = name.c_str() + std::string_view("keyframe_").size();
  std::from_chars(digits, name.c_str() + name.size(), ms);
  return ms;
}

class FlowCaptureReplayTest : public test::VirtualCamerasTest {
 protected:
  FlowCaptureReplayTest() { av_log_set_level(AV_LOG_ERROR); }  // not the encoder's statistics

  // Runs `settle` until `done` holds (the engine composes on its own thread); whether it did before
  // the hang ceiling.
  template <class Done>
  bool settleUntil(Done done) {
    return test_support::eventually([&] {
      settle();
      return done();
    });
  }

  // The replay of `recording` as the only camera and a flow adapter of `services` recording it;
  // null (with a failure) when the recording does not open or the adapter does not record.
  std::shared_ptr<StitchFlowAdapter> recordingAdapter(const std::filesystem::path& recording,
                                                      StitchFlowAdapter::Services services) {
    auto opened = platform::ReplayCaptureDevice::open(recording, {replayClock});
    if (!std::holds_alternative<std::shared_ptr<platform::ReplayCaptureDevice>>(opened)) {
      ADD_FAILURE() << "the recording does not open";
      return nullptr;
    }
    installCameras({std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened)});
    auto adapter = StitchFlowAdapter::make(CameraConfig{}, services);
    adapter->cameraManager()->setupCamera(CameraManager::CameraConfig::defaultConfig(), [](auto) {});
    adapter->cameraManager()->startRunning();
    settle();
    adapter->startRecording();
    settle();
    if (adapter->stateMachine().phase() != Phase::recording) {
      ADD_FAILURE() << "the adapter does not record";
      return nullptr;
    }
    return adapter;
  }

  platform::test::TempFolder temp;
  std::shared_ptr<platform::ManualExecutor> replayClock = std::make_shared<platform::ManualExecutor>();
};

TEST_F(FlowCaptureReplayTest, ShelfPansGiveKeyframesAVideoAndHomographiesMatchingTheTruth) {
  const struct {
    std::uint64_t seed;
    shelfsim::PathKind path;
  } cases[] = {{11, shelfsim::PathKind::PanRight}, {7, shelfsim::PathKind::PanLeft}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(shelfsim::pathKindName(c.path)) + " seed " + std::to_string(c.seed));
    shelfsim::SimulationSpec spec;
    spec.seed = c.seed;
    spec.path = c.path;
    spec.camera = {360, 640, 15.0, 0.0};
    spec.frames = 120;
    spec.scene = {1400.0, 1600.0, 2.0};
    const shelfsim::Simulation simulation(spec);
    const auto folder = temp.path() / std::to_string(c.seed);
    const auto recording = test::writeRecording(simulation, folder, shelfsim::RecordingFormat::Nv12);
    auto opened = platform::ReplayCaptureDevice::open(recording, {replayClock});
    ASSERT_TRUE(std::holds_alternative<std::shared_ptr<platform::ReplayCaptureDevice>>(opened));
    installCameras({std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened)});

    StitchFlowAdapter::Services services;
    services.caches = folder / "caches";
    const auto adapter = StitchFlowAdapter::make(CameraConfig{}, services);
    std::vector<StitchFlowState> published;
    const auto subscription = adapter->statePublisher().subscribe([&](const StitchFlowState& s) { published.push_back(s); });
    adapter->cameraManager()->setupCamera(CameraManager::CameraConfig::defaultConfig(), [](auto) {});
    adapter->cameraManager()->startRunning();
    settle();
    adapter->startRecording();
    settle();
    ASSERT_EQ(adapter->stateMachine().phase(), Phase::recording);

    // Every frame of the recording, at its time, and no repeat of the last.
    int keyframeEvents = 0;
    std::size_t seen = 0;
    const auto step = std::chrono::microseconds(66'667);  // a frame interval, rounded up
    for (int frame = 0; frame < spec.frames; ++frame) {
      replayClock->drain();
      settle();
      if (frame + 1 < spec.frames) {
        replayClock->advance(step);
        main->advance(step);
      }
      for (; seen < published.size(); ++seen) {
        const auto& recording = published[seen].context.recording;
        if (seen > 0 && recording && published[seen - 1].context.recording &&
            recording->takeImages.size() > published[seen - 1].context.recording->takeImages.size()) {
          ++keyframeEvents;
        }
      }
    }
    adapter->stateMachine().send(StitchFlowEvent::stopRecording());
    ASSERT_TRUE(settleUntil([&] { return adapter->stateMachine().phase() != Phase::processing; }));
    ASSERT_EQ(adapter->stateMachine().phase(), Phase::completed) << "error "
        << (adapter->stateMachine().context().error ? int(adapter->stateMachine().context().error->kind()) : -1);

    const CompletionResult result = *adapter->stateMachine().context().result;
    ASSERT_GE(result.takeImages.size(), 4u);
    EXPECT_EQ(keyframeEvents, static_cast<int>(result.takeImages.size()));
    for (const auto& path : result.takeImages) EXPECT_TRUE(std::filesystem::exists(path)) << path;
    EXPECT_EQ(result.panoramaPath, adapter->sessionPaths()->cachePath + "/panorama.jpg");
    EXPECT_TRUE(std::filesystem::exists(result.panoramaPath));

    // The video holds the frames from the sixth on, at the camera's size.
    ASSERT_EQ(result.videoPath, adapter->sessionPaths()->videoURL.string());
    auto reader = platform::VideoFileReader::open(result.videoPath);
    ASSERT_TRUE(std::holds_alternative<std::unique_ptr<platform::VideoFileReader>>(reader));
    int videoFrames = 0;
    while (std::get<std::unique_ptr<platform::VideoFileReader>>(reader)->next(platform::PixelFormat::nv12)) ++videoFrames;
    EXPECT_EQ(videoFrames, spec.frames - 5);

    // Consecutive keyframes, found by their frame times, lie where the simulator put them.
    const auto homography = result.stitchOutput->homography();
    ASSERT_EQ(homography.size(), result.takeImages.size() * 9);
    const auto matrix = [&](std::size_t i) { return cv::Matx33d(cv::Matx33f(homography.data() + 9 * i)); };
    const auto frameOf = [&](std::size_t i) {
      return static_cast<int>(std::lround(keyframeTime(result.takeImages[i]) * spec.camera.fps / 1000.0));
    };
    const cv::Size size(spec.camera.width, spec.camera.height);
    for (std::size_t i = 1; i < result.takeImages.size(); ++i) {
      const cv::Matx33d estimated = matrix(i - 1).inv() * matrix(i);
      const cv::Matx33d truth = simulation.frameBFromFrameA(frameOf(i), frameOf(i - 1));
      for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(size.width, 0),
                                       cv::Point2d(size.width, size.height), cv::Point2d(0, size.height)}) {
        EXPECT_LE(cv::norm(project(estimated, corner) - project(truth, corner)), 2.0)
            << "keyframe " << i << " (frame " << frameOf(i) << ") corner " << corner;
      }
    }

    // Without a reset, a new start records again in the same folder on a newly set up engine.
    adapter->startRecording();
    settle();
    EXPECT_EQ(adapter->stateMachine().phase(), Phase::recording);
    EXPECT_EQ(adapter->stateMachine().context().recording->cachePath, adapter->sessionPaths()->cachePath);
  }
}

// A replayed camera whose recording cannot be read on (a frame file cut short) stops delivering: the
// session's runtime error reaches the capture, which fails with a camera error carrying the reason,
// for the screen to show, instead of freezing on the last frame.
TEST_F(FlowCaptureReplayTest, ACameraThatStopsDeliveringFailsTheCaptureWithTheReason) {
  const shelfsim::Simulation simulation = test::smallPan(8);
  const auto recording = test::writeRecording(simulation, temp.path(), shelfsim::RecordingFormat::Nv12);
  std::filesystem::resize_file(recording / "frames/000004.nv12", 100);
  StitchFlowAdapter::Services services;
  services.caches = temp.path() / "caches";
  const auto adapter = recordingAdapter(recording, services);
  ASSERT_NE(adapter, nullptr);
  for (int frame = 0; frame < 8 && adapter->stateMachine().phase() == Phase::recording; ++frame) {
    replayClock->drain();
    settle();
    replayClock->advance(std::chrono::milliseconds(34));
    main->advance(std::chrono::milliseconds(34));
  }
  ASSERT_EQ(adapter->stateMachine().phase(), Phase::failed);
  const auto& error = adapter->stateMachine().context().error;
  ASSERT_TRUE(error);
  EXPECT_EQ(error->kind(), FlowError::Kind::cameraError);
  EXPECT_EQ(error->error().domain, platform::kCaptureErrorDomain);
  EXPECT_NE(error->error().localizedDescription.find("frames/000004.nv12' holds 100 bytes"), std::string::npos)
      << error->error().localizedDescription;
}

// The flow engine of a capture, counting the frames that reach it.
class FrameCountingEngine final : public FlowEngine {
 public:
  FrameCountingEngine() : inner_(FlowStitchManager::make(FlowStitchConfigManager::shared())) {}
  void setDelegate(std::weak_ptr<FlowStitchManagerDelegate> delegate) override { inner_->setDelegate(std::move(delegate)); }
  bool initialize(const std::string& cachePath) override { return inner_->initialize(cachePath); }
  void resetAndReinitialize(BeforeSetUp beforeSetUp) override { inner_->resetAndReinitialize(std::move(beforeSetUp)); }
  bool start(float zoom) override { return inner_->start(zoom); }
  bool stop() override { return inner_->stop(); }
  void reset() override { inner_->reset(); }
  std::optional<lindqor::NSFrameDataOutput> processFrame(const lindqor::NSFrameDataInput& input) override {
    ++frames;
    return inner_->processFrame(input);
  }
  std::atomic<int> frames = 0;  // offered to the engine

 private:
  std::shared_ptr<FlowEngine> inner_;
};

// A 20 s pass along a shelf at 30 frames a second, slow enough that no frame moves the 10 px a
// keyframe needs at that pace, with every third frame lost to the frame queue (which keeps only the
// newest frame while the engine is busy): the frames that follow a lost one moved twice as far, yet
// no faster. The keyframes cover the pass as they would with every frame, within the engine's 20.
TEST_F(FlowCaptureReplayTest, ASlowPassWithFramesDroppedCoversTheShelf) {
  shelfsim::SimulationSpec spec;
  spec.seed = 5;
  spec.scene = {4000.0, 1600.0, 1.0};  // 0.6 m away: eight views of shelf in 20 s
  spec.camera = {360, 640, 30.0, 0.0};
  spec.frames = 600;
  spec.path = shelfsim::PathKind::PanRight;
  const shelfsim::Simulation simulation(spec);
  const auto recording = test::writeRecording(simulation, temp.path() / "pass", shelfsim::RecordingFormat::Mp4);
  StitchFlowAdapter::Services services;
  services.caches = temp.path() / "caches";
  const auto engine = std::make_shared<FrameCountingEngine>();
  services.engine = engine;
  const auto adapter = recordingAdapter(recording, services);
  ASSERT_NE(adapter, nullptr);

  // Every third frame arrives together with the next one: the frame queue keeps the newer.
  const auto step = std::chrono::microseconds(33'334);
  for (int frame = 0; frame < spec.frames; ++frame) {
    if (frame % 3 != 1) {
      replayClock->drain();
      settle();
    }
    if (frame + 1 < spec.frames) {
      replayClock->advance(step);
      main->advance(step);
    }
  }
  ASSERT_EQ(adapter->stateMachine().phase(), Phase::recording) << "interrupted";
  adapter->stateMachine().send(StitchFlowEvent::stopRecording());
  ASSERT_TRUE(settleUntil([&] { return adapter->stateMachine().phase() != Phase::processing; }));
  ASSERT_EQ(adapter->stateMachine().phase(), Phase::completed) << "error "
      << (adapter->stateMachine().context().error ? int(adapter->stateMachine().context().error->kind()) : -1);
  // The first four frames of a recording never reach the engine; of the rest, a third were lost.
  EXPECT_LE(engine->frames, (spec.frames - 4) * 2 / 3 + 1);
  EXPECT_GE(engine->frames, (spec.frames - 4) * 2 / 3 - 1);

  const CompletionResult result = *adapter->stateMachine().context().result;
  std::vector<int> keyframes;
  for (const auto& path : result.takeImages) {
    keyframes.push_back(static_cast<int>(std::lround(keyframeTime(path) * spec.camera.fps / 1000.0)));
  }
  EXPECT_LE(keyframes.size(), 20u);
  const double coverage = flowtest::walkedShelfCoverage(simulation, keyframes);
  std::printf("    %d of %d frames reached the engine; %zu keyframes cover %.3f of the pass\n", engine->frames.load(),
              spec.frames, keyframes.size(), coverage);
  EXPECT_GE(coverage, 0.95);
}

}  // namespace
}  // namespace vantelle
