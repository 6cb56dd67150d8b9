/*
 * Plays a small simulated recording through the replay devices and checks what the users of
 * camera, motion, location and thermal state receive. Frames travel from the installed camera
 * through a capture session and a video output to a delegate on its own serial queue, which reads
 * the motion source as each one arrives. Meanwhile the test thread drains the main executor, and
 * the collected arrivals are judged once the session has stopped. Installing changes what the
 * process-wide device lookups return until the ReplayDevices object is destroyed, so a test must
 * hold that object while it uses the devices.
 */
#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "ReplayDevices.h"
#include "support/Eventually.h"
#include "Tools/LocationManager.h"
#include "cameras/Recordings.h"
#include "foundation/TempFolder.h"
#include "platform/devices/CaptureOutputs.h"
#include "platform/devices/CaptureSession.h"
#include "platform/devices/MotionManager.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/ThermalState.h"

namespace vantelle::demo {
namespace {

using namespace std::chrono_literals;
using Steady = std::chrono::steady_clock;

double seconds(platform::MediaTime time) { return static_cast<double>(time.value) / time.timescale; }
double seconds(Steady::duration time) { return std::chrono::duration<double>(time).count(); }

using test_support::eventually;

// What a consumer saw of one frame: its time, the motion sample playing when it arrived, and when.
struct Arrival {
  // The two times have different origins: frame_s runs from the start of play and motion_s from
  // the start of the walk, with -1 when there was no motion sample. They can be compared only
  // after the walk's start is subtracted from frame_s.
  double frame_s;
  double motion_s;
  Steady::time_point at;
};

// Reads the motion sensors as each frame arrives; takes `slow` per frame for the first `slowFrames`.
class Consumer final : public platform::VideoDataOutputSampleBufferDelegate {
 public:
  Consumer(int slowFrames, Steady::duration slow) : slowFrames_(slowFrames), slow_(slow) {}

  void captureOutput(platform::VideoDataOutput&, const platform::SampleBuffer& frame,
                     const platform::CaptureConnection&) override {
    // One instant serves for both the motion read and the arrival, and it is taken before the lock
    // so that waiting for the mutex cannot shift it.
    const auto now = Steady::now();
    const auto motion = platform::motionSource()->read(now).motion;
    const std::lock_guard lock(mutex_);
    arrivals_.push_back({seconds(frame.presentationTimeStamp), motion ? motion->timestamp : -1, now});
    // The frame just stored is already counted, so exactly the first slowFrames_ frames are slow.
    // The mutex stays locked during the sleep, so arrivals() may wait that long too.
    if (static_cast<int>(arrivals_.size()) <= slowFrames_) std::this_thread::sleep_for(slow_);
  }

  // Returns a copy, so a caller can go through it while frames still arrive.
  std::vector<Arrival> arrivals() const {
    const std::lock_guard lock(mutex_);
    return arrivals_;
  }

 private:
  const int slowFrames_;
  const Steady::duration slow_;
  mutable std::mutex mutex_;
  std::vector<Arrival> arrivals_;
};

class ReplayDevicesTest : public ::testing::Test {
 protected:
  static constexpr int kFrames = 24;

  // The recording is written once for the whole suite and shared by its tests, so no test may
  // change it. The simulation is kept as the reference for frame times.
  static void SetUpTestSuite() {
    temp_ = new platform::test::TempFolder;
    simulation_ = new shelfsim::Simulation(test::smallPan(kFrames));
    recording_ = test::writeRecording(*simulation_, temp_->path(), shelfsim::RecordingFormat::Png);
  }
  static void TearDownTestSuite() {
    delete simulation_;
    delete temp_;
  }

  // Turns a refusal into an exception that carries its message, so a test that needs the devices
  // stops there. The test of refused recordings calls ReplayDevices::install itself.
  static std::unique_ptr<ReplayDevices> install(DeviceOptions options) {
    auto installed = ReplayDevices::install(options);
    if (auto* error = std::get_if<std::string>(&installed)) throw std::runtime_error(*error);
    return std::move(std::get<std::unique_ptr<ReplayDevices>>(installed));
  }

  static DeviceOptions options() {
    DeviceOptions options;
    options.recording = recording_;
    return options;
  }

  // Must stand before mainScope_, which is initialised from it; members are initialised in the
  // order of their declaration.
  const std::shared_ptr<platform::ManualExecutor> main_ = std::make_shared<platform::ManualExecutor>();
  const platform::ScopedMainExecutor mainScope_{main_};

  static platform::test::TempFolder* temp_;
  static shelfsim::Simulation* simulation_;
  static std::filesystem::path recording_;
};

platform::test::TempFolder* ReplayDevicesTest::temp_ = nullptr;
shelfsim::Simulation* ReplayDevicesTest::simulation_ = nullptr;
std::filesystem::path ReplayDevicesTest::recording_;

// The person holds the phone still at the first view until the walk starts; then camera and motion
// play the walk in step, every frame once and in order, never faster than recorded and slowed
// (with nothing lost) while the consumer or the main queue is slow; at the end they hold still at
// the last view.
TEST_F(ReplayDevicesTest, TheWalkWaitsForItsStartThenCameraAndMotionPlayItInStepSlowedForASlowConsumer) {
  const auto devices = install(options());
  const auto session = platform::CaptureSession::make();
  session->addInput(std::get<std::shared_ptr<platform::CaptureDeviceInput>>(
      platform::CaptureDeviceInput::make(platform::captureDeviceDiscovery()->defaultVideoDevice())));
  const auto output = std::make_shared<platform::VideoDataOutput>();
  // The walk starts once at least four frames have arrived, so the eight slow ones can reach into
  // its beginning.
  const auto consumer = std::make_shared<Consumer>(8, 60ms);  // under 17 frames a second at first
  output->setSampleBufferDelegate(consumer, std::make_shared<platform::SerialQueue>("consumer"));
  session->addOutput(output);
  EXPECT_EQ(devices->playSeconds(), 0) << "a replay waits for its camera";
  ASSERT_TRUE(devices->walkLengthSeconds());
  // The length is the time of the last frame, index 23, not 24 frame intervals.
  EXPECT_NEAR(*devices->walkLengthSeconds(), simulation_->frame(kFrames - 1).t_s, 1e-6);
  const auto start = Steady::now();
  session->startRunning();
  // The camera keeps up with the main queue: this thread runs it.
  ASSERT_TRUE(eventually([&] {
    main_->drain();
    return consumer->arrivals().size() >= 4;
  }));
  EXPECT_FALSE(devices->walkStarted());
  EXPECT_EQ(devices->walkSeconds(), 0);
  devices->startWalk();
  EXPECT_TRUE(devices->walkStarted());
  // Going 0.1 s past the end also lets frames of the last view arrive while the phone is held
  // still.
  ASSERT_TRUE(eventually([&] {
    main_->drain();
    return devices->walkSeconds() > *devices->walkLengthSeconds() + 0.1;
  }));
  session->stopRunning();

  const double walkStart = seconds(*devices->clock()->walkStart());
  const std::vector<Arrival> arrivals = consumer->arrivals();
  // The sample playing at a frame may have begun up to one interval earlier, so the lower bound
  // below allows for that.
  const double sampleInterval = 1 / simulation_->motionRateHz();
  std::vector<double> walked;  // each walk frame's time in the walk
  for (std::size_t i = 0; i < arrivals.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "arrival " << i);
    const Arrival& arrival = arrivals[i];
    // The start was noted before the session ran, so a frame stamped 0.4 s may not arrive less
    // than 0.4 s after it.
    EXPECT_GE(seconds(arrival.at - start), arrival.frame_s) << "never faster than recorded";
    if (i > 0) EXPECT_GT(arrival.frame_s, arrivals[i - 1].frame_s);
    // The small margin keeps rounding from sorting the walk's first frame, stamped at the walk's
    // start, among the waiting ones.
    if (arrival.frame_s < walkStart - 1e-6) {
      EXPECT_EQ(arrival.motion_s, 0) << "still at the first view";
      continue;
    }
    const double at = arrival.frame_s - walkStart;
    // Frames go on after the walk has ended, so only the first 24 are kept to compare with the
    // recording.
    if (walked.size() < static_cast<std::size_t>(kFrames)) walked.push_back(at);
    // Motion may run on until the next frame is due. The last arrival has no successor and gets a
    // second of room.
    const double next = i + 1 < arrivals.size() ? arrivals[i + 1].frame_s - walkStart : at + 1;
    // The minimum is for the end of the walk: frame times go on growing there while motion stays
    // at the last view.
    EXPECT_GE(arrival.motion_s, std::min(at, simulation_->frame(kFrames - 1).t_s) - sampleInterval - 1e-9)
        << "motion behind the frame";
    EXPECT_LE(arrival.motion_s, next + 1e-9) << "motion ahead of the frame";
  }
  // A frame lost to the slow consumer would leave a wrong count or shift the times compared below.
  // Stopping here also keeps the loop within the list.
  ASSERT_EQ(walked.size(), static_cast<std::size_t>(kFrames));
  for (int i = 0; i < kFrames; ++i) EXPECT_NEAR(walked[i], simulation_->frame(i).t_s, 1e-5) << "every frame, in order";
}

TEST_F(ReplayDevicesTest, CameraPermissionSensorsAndLocationAreAsToldAndTheCameraGoesWithTheDevices) {
  struct Case {
    bool cameraDenied;
    bool magnetometer;
  };
  // Two cases are enough to see each setting both on and off.
  for (const Case c : {Case{false, true}, Case{true, false}}) {
    SCOPED_TRACE(testing::Message() << "denied " << c.cameraDenied << ", magnetometer " << c.magnetometer);
    DeviceOptions told = options();
    told.cameraDenied = c.cameraDenied;
    told.motion.magnetometer = c.magnetometer;
    {
      // The devices live only in this inner block; the checks after it see the camera and the
      // motion sensors gone.
      const auto devices = install(told);
      EXPECT_EQ(platform::captureDeviceDiscovery()->authorizationStatus(),
                c.cameraDenied ? platform::AuthorizationStatus::denied : platform::AuthorizationStatus::authorized);
      EXPECT_EQ(platform::MotionManager(platform::motionSource()).isMagnetometerAvailable(), c.magnetometer);
      EXPECT_EQ(LocationManager::shared().locationPermission(), platform::LocationAuthorizationStatus::authorizedWhenInUse);
    }
    EXPECT_TRUE(platform::captureDeviceDiscovery()->devices().empty());
    EXPECT_FALSE(platform::MotionManager(platform::motionSource()).isDeviceMotionAvailable());
  }
}

TEST_F(ReplayDevicesTest, ThermalChangesArriveFromTheirOwnThread) {
  const auto devices = install(options());
  std::mutex mutex;
  std::vector<int> states;  // as notified, -1 for one on the test's thread
  const auto testThread = std::this_thread::get_id();
  const auto observer = platform::NotificationCenter::shared().addObserver(
      platform::ThermalStateSource::didChangeNotification, nullptr, [&](const platform::Notification&) {
        const std::lock_guard lock(mutex);
        // The state is asked for inside the notification, so the source must already hold the new
        // one when it notifies.
        const auto state = static_cast<int>(platform::ThermalStateSource::shared().thermalState());
        states.push_back(std::this_thread::get_id() == testThread ? -1 : state);
      });
  devices->playThermal({{10ms, platform::ThermalState::serious}, {10ms, platform::ThermalState::nominal}});
  EXPECT_TRUE(eventually([&] {
    const std::lock_guard lock(mutex);
    return states.size() >= 2;
  }));
  // The observer holds the test's locals by reference, so it is removed before they go out of
  // scope.
  platform::NotificationCenter::shared().removeObserver(observer);
  EXPECT_EQ(states, (std::vector<int>{2, 0}));
}

TEST_F(ReplayDevicesTest, ARecordingItCannotPlayIsNamed) {
  // The shared recording is copied before its motion file is removed, because the other tests
  // still play it.
  platform::test::TempFolder noMotion;
  std::filesystem::copy(recording_, noMotion.path() / "recording", std::filesystem::copy_options::recursive);
  std::filesystem::remove(noMotion.path() / "recording" / "motion.csv");
  for (const auto& folder : {noMotion.path() / "recording", noMotion.path() / "absent"}) {
    DeviceOptions told = options();
    told.recording = folder;
    // Both a folder without motion.csv and one that does not exist must come back as a message,
    // not as an exception.
    const auto installed = ReplayDevices::install(told);
    ASSERT_TRUE(std::holds_alternative<std::string>(installed)) << folder;
    EXPECT_FALSE(std::get<std::string>(installed).empty());
  }
  EXPECT_TRUE(platform::captureDeviceDiscovery()->devices().empty()) << "nothing installed";
}

}  // namespace
}  // namespace vantelle::demo
