// The video screen's behaviour with the real engine: the shelfsim recording seed 7, 300 NV12 frames,
// path step-right (video_replay takes 5 shots of it) played by the replay camera, its motion by the
// replay motion source, all in virtual time with the engine's hold timer on the test clock.
#include <filesystem>

#include <gtest/gtest.h>

#include "StitchModules/Managers/VideoTaskFiles.h"
#include "foundation/TempFolder.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/devices/ReplayMotionSource.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/Files.h"
#include "shelfsim/recording.h"
#include "video/cpp/src/Stitcher.h"
#include "video/cpp/src/TickSource.h"
#include "video_screen/VideoScreenTest.h"

namespace vantelle::test {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The engine's ticks as the test's virtual steady clock counts them.
class VirtualTicks final : public Retail::TickSource {
 public:
  // Shares ownership of the executor, so the engine can go on asking for ticks for as long as it
  // holds this source.
  explicit VirtualTicks(std::shared_ptr<platform::ManualExecutor> clock) : clock_(std::move(clock)) {}
  // Whole microseconds of virtual time: after `clock->advance(10s)` the value is 10,000,000
  // higher. It stands still while no test moves the clock, so the machine's speed has no influence
  // on the engine's timing.
  std::int64_t ticks() const override {
    return std::chrono::duration_cast<std::chrono::microseconds>(clock_->clock().now().time_since_epoch()).count();
  }
  // Has to agree with the cast to microseconds in ticks(). Changing just one of the two would
  // stretch or shrink each interval the engine measures.
  double ticksPerSecond() const override { return 1e6; }

 private:
  std::shared_ptr<platform::ManualExecutor> clock_;
};

// The recording is written once for the suite and only read by the tests. Camera, motion, queues
// and model are made anew for each test, and all of them hang on the one `clock`.
class VideoScreenReplay : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    folder_ = new platform::test::TempFolder;
    shelfsim::SimulationSpec spec;
    spec.seed = 7;
    spec.frames = 300;
    spec.path = shelfsim::PathKind::StepRight;
    shelfsim::writeRecording(shelfsim::Simulation(spec), recording(), shelfsim::RecordingFormat::Nv12);
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
  }
  // Valid only between SetUpTestSuite and TearDownTestSuite, as it dereferences `folder_`.
  static fs::path recording() { return *folder_ / "recording"; }

  // Order matters here. The main and queue scopes are members and already stand when the body
  // runs; camera, motion and tick source must be in place before the model is made, and callbacks
  // and display before viewDidLoad.
  VideoScreenReplay() {
    auto opened = platform::ReplayCaptureDevice::open(recording(), {clock});
    // Throws if the recording could not be opened, so a test never runs with a null camera.
    camera = std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(std::move(opened));
    discovery.emplace(std::make_shared<platform::CaptureDeviceDiscovery>(
        std::vector<std::shared_ptr<platform::CaptureDevice>>{camera}));
    // The camera's stream starts at the clock's present time; the motion plays from the same origin.
    motion.emplace(std::make_shared<platform::ReplayMotionSource>(platform::readMotionCsv(recording() / "motion.csv"),
                                                                  clock->clock().now()));
    // The stitcher is shared by the whole process, so this replaces its time source for whatever
    // runs next too; the destructor takes it back.
    Retail::Stitcher::shared().setTickSource(std::make_shared<VirtualTicks>(clock));
    model = VideoScreenModel::make();
    model->setCallbacks(host.callbacks());
    model->setDisplay(&display);
    model->viewDidLoad();
    model->startMagnetometerUpdates();
    model->checkCameraPermissions();
    clock->drain();
  }
  // The model is detached and released while the executor scopes, `display` and `host` are still
  // alive, then the drain runs what is left on the queues. The tick source goes last, so that work
  // still sees virtual time.
  ~VideoScreenReplay() override {
    model->viewDidDisappear();
    model->setDisplay(nullptr);
    model.reset();
    clock->drain();
    Retail::Stitcher::shared().setTickSource(nullptr);
  }

  // Starts a task at the recording's start and plays it to the end.
  void playTask() {
    model->didStartTakePhoto();
    clock->advance(10s);
  }
  // Asks for an undo and plays on until it is done.
  void undo() {
    // This call only files the request. The engine's part happens in work that runs as the clock
    // moves on, so nothing may be checked before the advance.
    model->didUndoPhoto();
    clock->advance(200ms);
  }
  std::vector<VideoShot> shots() const { return model->pipeline()->shots(); }

  static platform::test::TempFolder* folder_;
  // Must stay above the two scopes, which are initialised from it. Main executor and queues share
  // it, so `advance` and `drain` run their work in time order.
  std::shared_ptr<platform::ManualExecutor> clock = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{clock};
  platform::ScopedQueueProvider queueScope{std::make_shared<platform::ManualQueueProvider>(clock)};
  std::shared_ptr<platform::ReplayCaptureDevice> camera;
  // Optional because camera and motion exist only once the constructor body has opened the
  // recording.
  std::optional<platform::ScopedCaptureDeviceDiscovery> discovery;
  std::optional<platform::ScopedMotionSource> motion;
  RecordingDisplay display;
  // Declared before `model`, as the model's callbacks point into it.
  HostRecord host;
  std::shared_ptr<VideoScreenModel> model;
};

platform::test::TempFolder* VideoScreenReplay::folder_ = nullptr;

TEST_F(VideoScreenReplay, ShotsComeByThemselvesAndUndoWithdrawsThemToTheLast) {
  ASSERT_TRUE(display.alerts.empty()) << "the engine is set up for the recording's 720 x 1280 frames";
  playTask();
  const std::vector<VideoShot> taken = shots();
  ASSERT_GE(taken.size(), 4u);
  auto calls = host.photoCalls();
  // One call per shot lets the loop compare `calls[i]` with `taken[i]` directly.
  ASSERT_EQ(calls.size(), taken.size());
  const std::string folder = model->pipeline()->cachePath();
  for (std::size_t i = 0; i < taken.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(calls[i].keep);
    EXPECT_EQ(calls[i].index, static_cast<int>(i + 1));
    EXPECT_EQ(calls[i].path, taken[i].path);
    EXPECT_EQ(calls[i].id, taken[i].id);
    // cachePath() ends in a slash, so its parent_path is the task folder itself: "/t/x/" gives
    // "/t/x", and so does a shot "/t/x/1.jpg".
    EXPECT_EQ(fs::path(taken[i].path).parent_path(), fs::path(folder).parent_path());
    EXPECT_TRUE(fs::is_regular_file(taken[i].path));
  }
  EXPECT_EQ(display.controls.takeCount, static_cast<int>(taken.size()));
  EXPECT_TRUE(display.controls.stopSwitchVisible);
  ASSERT_FALSE(display.panoramas.empty());
  EXPECT_FALSE(display.panoramas.back().empty()) << "the engine's preview.jpg";
  EXPECT_FALSE(display.drawn.empty());

  // Withdrawn one by one through the engine, then the last one without it.
  for (std::size_t left = taken.size(); left > 1; --left) {
    SCOPED_TRACE(left);
    undo();
    calls = host.photoCalls();
    ASSERT_EQ(calls.size(), taken.size() + (taken.size() - left) + 1);
    EXPECT_FALSE(calls.back().keep);
    EXPECT_EQ(calls.back().path, taken[left - 1].path);
    // A withdrawal carries the number of photos that remain, not the position of the one removed:
    // undoing the fifth shot reports 4.
    EXPECT_EQ(calls.back().index, static_cast<int>(left - 1));
    EXPECT_EQ(calls.back().id, taken[left - 1].id);
    EXPECT_EQ(shots().size(), left - 1);
    EXPECT_EQ(display.controls.takeCount, static_cast<int>(left - 1));
  }
  // Holds when no code was shown, and also when others were shown but not 203.
  EXPECT_TRUE(display.codes.empty() || std::find(display.codes.begin(), display.codes.end(), 203) == display.codes.end());
  // Undoing the only photo left also ends the task, which is why the folder and the controls are
  // checked after it.
  undo();
  calls = host.photoCalls();
  EXPECT_FALSE(calls.back().keep);
  EXPECT_EQ(calls.back().path, taken[0].path);
  EXPECT_EQ(calls.back().index, 0);
  EXPECT_TRUE(shots().empty());
  EXPECT_FALSE(fs::exists(folder)) << "the task folder is removed";
  EXPECT_FALSE(model->pipeline()->isStartStitching());
  EXPECT_TRUE(display.controls.startButtonVisible);
  EXPECT_FALSE(display.controls.stopSwitchVisible);
}

TEST_F(VideoScreenReplay, FinishWrapsTheTasksInfo) {
  playTask();
  const std::vector<VideoShot> taken = shots();
  ASSERT_GE(taken.size(), 4u);
  ASSERT_TRUE(model->stopSwitchValueChanged());
  model->finishTakePhoto();
  ASSERT_EQ(host.ends.size(), 1u);
  const HostRecord::End& end = host.ends[0];
  const std::string folder = model->pipeline()->cachePath();
  ASSERT_EQ(end.photos.size(), taken.size());
  for (std::size_t i = 0; i < taken.size(); ++i) EXPECT_EQ(end.photos[i], taken[i].path);
  EXPECT_EQ(end.panorama, folder + "preview.jpg");
  EXPECT_TRUE(fs::is_regular_file(end.panorama));
  std::string info;
  // readFile's result is false on success, and the text arrives in `info`.
  ASSERT_FALSE(platform::readFile(folder + "info.json", info));
  EXPECT_EQ(end.info, stitchingInfoText(info));
  // The line above uses the same helper as the expected value, so the wrapper is also taken apart
  // here. Its "info" is a string that itself holds JSON and needs a second parse; comparing parsed
  // values ignores spacing.
  const nlohmann::json wrapper = nlohmann::json::parse(end.info);
  EXPECT_EQ(wrapper["stitchingInfoVersion"], 1);
  EXPECT_EQ(nlohmann::json::parse(wrapper["info"].get<std::string>()), nlohmann::json::parse(info));
}

}  // namespace
}  // namespace vantelle::test
