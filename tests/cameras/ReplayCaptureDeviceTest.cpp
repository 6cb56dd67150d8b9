#include <algorithm>
#include <chrono>
#include <functional>
#include <optional>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cameras/Recordings.h"
#include "foundation/TempFolder.h"
#include "platform/devices/CaptureSession.h"
#include "platform/devices/DeviceTimeClock.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/media/PixelConversion.h"

namespace platform {
namespace {

using namespace std::chrono_literals;

// Keeps the frames it is handed (a copy of each: each stays in use while kept) and counts them.
class Frames final : public VideoDataOutputSampleBufferDelegate {
 public:
  std::vector<SampleBuffer> received;
  std::size_t count = 0;
  std::function<void(std::size_t frame)> onFrame;  // told of each, counting from 0
  void captureOutput(VideoDataOutput&, const SampleBuffer& frame, const CaptureConnection&) override {
    received.push_back(frame);
    if (onFrame) onFrame(count);
    ++count;
  }
};

double seconds(MediaTime time) { return static_cast<double>(time.value) / time.timescale; }

// A replay camera in a running session whose output hands frames to `frames` on `delivery`.
struct ReplayRig {
  std::shared_ptr<ManualExecutor> camera = std::make_shared<ManualExecutor>();   // the camera's clock
  std::shared_ptr<ManualExecutor> delivery = std::make_shared<ManualExecutor>();  // the output's queue
  std::shared_ptr<ReplayCaptureDevice> device;
  std::shared_ptr<CaptureSession> session = CaptureSession::make();
  std::shared_ptr<VideoDataOutput> output = std::make_shared<VideoDataOutput>();
  std::shared_ptr<Frames> frames = std::make_shared<Frames>();

  std::shared_ptr<ReplayClock> clock;  // the replay's, when it plays on one

  ReplayRig(const std::filesystem::path& recording, PixelFormat format, VideoOrientation orientation, bool paced,
            bool onReplayClock = false, ReplayClock::Walk walk = ReplayClock::Walk::withPlay,
            std::shared_ptr<Executor> keepUpWith = nullptr, std::size_t keepUpWithin = 0) {
    ReplayCaptureDevice::Options options{camera, paced};
    options.keepUpWith = std::move(keepUpWith);
    options.keepUpWithin = keepUpWithin;
    if (onReplayClock) options.clock = clock = std::make_shared<ReplayClock>(camera->clock(), walk);
    auto opened = ReplayCaptureDevice::open(recording, options);
    if (auto* error = std::get_if<Error>(&opened)) throw std::runtime_error(error->localizedDescription);
    device = std::get<std::shared_ptr<ReplayCaptureDevice>>(opened);
    session->addInput(std::get<std::shared_ptr<CaptureDeviceInput>>(CaptureDeviceInput::make(device)));
    output->setPixelFormat(format);
    output->setVideoOrientation(orientation);
    output->setSampleBufferDelegate(frames, delivery);
    session->addOutput(output);
  }

  // Lets `seconds` of virtual time pass a millisecond at a time, the consumer keeping up.
  void play(double seconds) {
    for (int ms = 0; ms < seconds * 1000; ++ms) {
      camera->drain();
      delivery->drain();
      camera->advance(1ms);
    }
    camera->drain();
    delivery->drain();
  }
};

class ReplayCaptureDeviceTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    temp_ = new test::TempFolder;
    simulation_ = new shelfsim::Simulation(vantelle::test::smallPan(12));
    for (const auto format : {shelfsim::RecordingFormat::Mp4, shelfsim::RecordingFormat::Png, shelfsim::RecordingFormat::Nv12}) {
      vantelle::test::writeRecording(*simulation_, temp_->path(), format);
    }
  }
  static void TearDownTestSuite() {
    delete simulation_;
    delete temp_;
  }
  static std::filesystem::path recording(const char* format) { return temp_->path() / format; }

  static test::TempFolder* temp_;
  static shelfsim::Simulation* simulation_;
};

test::TempFolder* ReplayCaptureDeviceTest::temp_ = nullptr;
shelfsim::Simulation* ReplayCaptureDeviceTest::simulation_ = nullptr;

TEST_F(ReplayCaptureDeviceTest, PlaysEachStoredFormAsLandscapeNv12AtTheRecordingsTimes) {
  for (const char* format : {"mp4", "png", "nv12"}) {
    SCOPED_TRACE(format);
    ReplayRig rig(recording(format), PixelFormat::nv12, VideoOrientation::landscapeRight, false);
    EXPECT_EQ(rig.device->activeFormatDimensions(), (VideoDimensions{320, 180}));
    rig.session->startRunning();
    // Every frame is due at its own time: step the camera's clock a frame at a time and let the
    // consumer keep up.
    for (int i = 0; i < 12; ++i) {
      rig.camera->drain();
      rig.delivery->drain();
      rig.camera->advance(std::chrono::microseconds(33'334));
    }
    rig.session->stopRunning();
    ASSERT_EQ(rig.frames->received.size(), 12u);
    for (int i = 0; i < 12; ++i) {
      const SampleBuffer& frame = rig.frames->received[i];
      EXPECT_EQ(frame.pixelFormat, PixelFormat::nv12);
      EXPECT_EQ(frame.width, 320);
      EXPECT_EQ(frame.height, 180);
      EXPECT_NEAR(seconds(frame.presentationTimeStamp), simulation_->frame(i).t_s, 1e-6);
      // Back upright, the frame is the rendered one (up to the video codec's and NV12's losses).
      cv::Mat upright;
      cv::rotate(bgraImage(frame), upright, cv::ROTATE_90_CLOCKWISE);
      const cv::Mat truth = simulation_->renderBgra(simulation_->frame(i));
      EXPECT_LT(cv::norm(upright, truth, cv::NORM_L1) / truth.total() / 4, 6.0) << "frame " << i;
    }
  }
}

TEST_F(ReplayCaptureDeviceTest, APortraitConnectionGetsUprightBgra) {
  ReplayRig rig(recording("nv12"), PixelFormat::bgra, VideoOrientation::portrait, false);
  rig.session->startRunning();
  rig.camera->drain();
  rig.delivery->drain();
  ASSERT_EQ(rig.frames->received.size(), 1u);
  const SampleBuffer& frame = rig.frames->received[0];
  EXPECT_EQ(frame.pixelFormat, PixelFormat::bgra);
  EXPECT_EQ(frame.width, 180);
  EXPECT_EQ(frame.height, 320);
  const cv::Mat truth = simulation_->renderBgra(simulation_->frame(0));
  EXPECT_LT(cv::norm(bgraImage(frame), truth, cv::NORM_L1) / truth.total() / 4, 4.0);
}

TEST_F(ReplayCaptureDeviceTest, DropsFramesWhileTheConsumerHoldsOneAndRepeatsTheLastAtTheEnd) {
  ReplayRig rig(recording("png"), PixelFormat::nv12, VideoOrientation::landscapeRight, false);
  rig.session->startRunning();
  // The consumer is busy for the first 200 ms: only the first frame of that stretch reaches it.
  rig.camera->advance(200ms);
  rig.delivery->drain();
  ASSERT_EQ(rig.frames->received.size(), 1u);
  EXPECT_EQ(seconds(rig.frames->received[0].presentationTimeStamp), 0.0);
  // Past the end the camera goes on showing the last frame, a frame interval apart.
  for (int step = 0; step < 30; ++step) {
    rig.camera->advance(33ms);
    rig.delivery->drain();
  }
  const auto& received = rig.frames->received;
  ASSERT_GE(received.size(), 28u);  // 36 frame times in 1.19 s, 6 of them dropped
  const double last = simulation_->frame(11).t_s;
  const double interval = last / 11;
  EXPECT_GT(seconds(received.back().presentationTimeStamp), last + 20 * interval);
  for (std::size_t i = 2; i < received.size(); ++i) {  // received[1] is the first after the busy stretch
    EXPECT_NEAR(seconds(received[i].presentationTimeStamp) - seconds(received[i - 1].presentationTimeStamp), interval,
                1e-5);
  }
}

TEST_F(ReplayCaptureDeviceTest, ARecordingThatCannotBeReadOnEndsTheStreamWithTheReasonAtEveryStart) {
  test::TempFolder temp;
  const auto broken = temp / "nv12";
  std::filesystem::copy(recording("nv12"), broken, std::filesystem::copy_options::recursive);
  std::filesystem::resize_file(broken / "frames/000004.nv12", 100);
  ReplayRig rig(broken, PixelFormat::nv12, VideoOrientation::landscapeRight, true);
  std::vector<Error> runtimeErrors;
  const auto token = NotificationCenter::shared().addObserver(
      std::string(kSessionRuntimeErrorNotification), rig.session.get(), [&](const Notification& note) {
        runtimeErrors.push_back(*errorFromJson(note.userInfo.at(std::string(kSessionErrorKey))));
      });
  rig.session->startRunning();
  for (int round = 0; round < 8; ++round) {
    rig.camera->drain();
    rig.delivery->drain();
  }
  EXPECT_EQ(rig.frames->received.size(), 4u) << "the frames before the broken one, and no repeat of the last";
  EXPECT_FALSE(rig.session->isRunning());
  ASSERT_EQ(runtimeErrors.size(), 1u);
  EXPECT_NE(runtimeErrors[0].localizedDescription.find("frames/000004.nv12' holds 100 bytes"), std::string::npos)
      << runtimeErrors[0].localizedDescription;
  // A restart meets the same end at once.
  rig.session->startRunning();
  rig.camera->drain();
  rig.delivery->drain();
  EXPECT_EQ(rig.frames->received.size(), 4u);
  EXPECT_EQ(runtimeErrors.size(), 2u);
  NotificationCenter::shared().removeObserver(token);
}

TEST_F(ReplayCaptureDeviceTest, PacedPlayHandsOverEveryFrameAsSoonAsTheLastIsConsumed) {
  ReplayRig rig(recording("mp4"), PixelFormat::nv12, VideoOrientation::landscapeRight, true);
  rig.session->startRunning();
  for (int round = 0; round < 12; ++round) {
    rig.camera->drain();
    rig.delivery->drain();
  }
  ASSERT_EQ(rig.frames->received.size(), 12u);  // no virtual time passed, none dropped
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(seconds(rig.frames->received[i].presentationTimeStamp), simulation_->frame(i).t_s, 1e-6);
  }
  // A stop and a start go on with the next frame.
  rig.session->stopRunning();
  rig.camera->drain();
  rig.session->startRunning();
  rig.camera->drain();
  rig.delivery->drain();
  ASSERT_EQ(rig.frames->received.size(), 13u);
  EXPECT_GT(seconds(rig.frames->received[12].presentationTimeStamp), simulation_->frame(11).t_s);
}

TEST_F(ReplayCaptureDeviceTest, PacedOnAReplayClockPlaysAtRecordingTimeAndHoldsTheClockForASlowConsumer) {
  const auto frameTime = [](int i) { return durationFromSeconds(simulation_->frame(i).t_s); };
  ReplayRig rig(recording("png"), PixelFormat::nv12, VideoOrientation::landscapeRight, true, true);
  const ReplayClock& clock = *rig.clock;
  // Nothing plays before the camera starts.
  rig.camera->advance(1s);
  EXPECT_EQ(clock.now(), Duration::zero());
  rig.session->startRunning();
  rig.camera->drain();
  // The consumer sits on frame 0 for 200 ms: the replay waits at frame 1's time and loses nothing.
  rig.camera->advance(200ms);
  EXPECT_NEAR(std::chrono::duration<double>(clock.now()).count(), simulation_->frame(1).t_s, 1e-5);
  rig.delivery->drain();
  rig.camera->drain();
  rig.delivery->drain();
  ASSERT_EQ(rig.frames->received.size(), 2u);
  // A consumer that keeps up gets each later frame at its recording time, not sooner.
  for (int i = 2; i < 12; ++i) {
    rig.camera->drain();
    rig.camera->advance(frameTime(i) - clock.now() - 1ms);
    rig.delivery->drain();
    ASSERT_EQ(rig.frames->received.size(), static_cast<std::size_t>(i)) << "frame " << i << " came early";
    rig.camera->advance(2ms);
    rig.delivery->drain();
    ASSERT_EQ(rig.frames->received.size(), static_cast<std::size_t>(i + 1)) << "frame " << i << " is late";
  }
  rig.session->stopRunning();
  for (int i = 0; i < 12; ++i) {
    EXPECT_NEAR(seconds(rig.frames->received[i].presentationTimeStamp), simulation_->frame(i).t_s, 1e-6);
  }
}

// The phone lives in device time: it runs with the machine's time while the camera does not play, and
// with play time while it does, the stalls behind a slow consumer left out, pauses kept in. The
// phone's clock follows one replay after another without a jump.
TEST_F(ReplayCaptureDeviceTest, DeviceTimeLeavesOutTheStallsBehindTheConsumerButNotTheTimeStopped) {
  ReplayRig rig(recording("png"), PixelFormat::nv12, VideoOrientation::landscapeRight, true, true);
  const ReplayClock& clock = *rig.clock;
  DeviceTimeClock phone(rig.camera->clock());
  const auto since = [start = rig.camera->clock().now()](SteadyTime time) {
    return std::chrono::duration<double>(time - start).count();
  };
  phone.follow(rig.clock);
  rig.camera->advance(1s);
  EXPECT_DOUBLE_EQ(since(phone.now()), 1.0) << "before the camera starts";
  rig.session->startRunning();
  rig.camera->drain();
  rig.camera->advance(200ms);  // the consumer sits on frame 0: the replay stands at frame 1
  const double frame1 = simulation_->frame(1).t_s;
  EXPECT_NEAR(since(phone.now()), 1.0 + frame1, 1e-6);
  // The person standing still for a photo is no stall, even one that begins behind the consumer:
  // the phone's time runs on through the pause.
  rig.clock->pause();
  const SteadyTime paused = phone.now();
  rig.camera->advance(500ms);
  EXPECT_EQ(phone.now() - paused, 500ms);
  rig.clock->unpause();
  EXPECT_EQ(phone.now() - paused, 500ms) << "no jump as the pause ends";
  rig.delivery->drain();
  rig.camera->drain();
  rig.play(0.1);  // a consumer that keeps up
  EXPECT_NEAR(since(phone.now()), 1.5 + std::chrono::duration<double>(clock.now()).count(), 1e-3);
  rig.session->stopRunning();
  const SteadyTime stopped = phone.now();
  const Duration played = clock.now();
  rig.camera->advance(2s);
  EXPECT_EQ(phone.now() - stopped, 2s) << "a stopped camera is no stall";
  EXPECT_LE(clock.now() - played, durationFromSeconds(frame1 + 1e-6)) << "play time stands at the frame read ahead";

  // The next capture's replay starts where this one's phone time stands.
  const SteadyTime before = phone.now();
  phone.follow(std::make_shared<ReplayClock>(rig.camera->clock()));
  EXPECT_EQ(phone.now(), before);
  rig.camera->advance(300ms);
  EXPECT_EQ(phone.now() - before, 300ms);
  phone.follow(nullptr);
  EXPECT_EQ(phone.now() - before, 300ms) << "back on the machine's time, without a jump";
}

// The person holds the phone still at the recording's first view until the walk is asked for; it
// starts a lead-in after the frame due next, plays every frame at its stored time shifted by the
// start, holds still at the last view, and starts over from the first view when asked again.
TEST_F(ReplayCaptureDeviceTest, AWalkOnRequestHoldsTheFirstViewUntilAskedAndStartsOverWhenAskedAgain) {
  ReplayRig rig(recording("png"), PixelFormat::nv12, VideoOrientation::landscapeRight, true, true,
                ReplayClock::Walk::onRequest);
  const ReplayClock& clock = *rig.clock;
  const auto& received = rig.frames->received;
  const double interval = simulation_->frame(11).t_s / 11;
  ASSERT_TRUE(rig.device->walkLength());
  EXPECT_NEAR(std::chrono::duration<double>(*rig.device->walkLength()).count(), simulation_->frame(11).t_s, 1e-6);
  const auto image = [](const SampleBuffer& frame) { return bgraImage(frame).clone(); };
  const auto same = [&](const SampleBuffer& a, const SampleBuffer& b) { return cv::norm(image(a), image(b), cv::NORM_INF) == 0; };
  const auto shows = [&](const SampleBuffer& frame, int i) {  // frame i of the recording, up to NV12's losses
    cv::Mat upright;
    cv::rotate(image(frame), upright, cv::ROTATE_90_CLOCKWISE);
    const cv::Mat truth = simulation_->renderBgra(simulation_->frame(i));
    return cv::norm(upright, truth, cv::NORM_L1) / truth.total() / 4 < 6.0;
  };

  rig.session->startRunning();
  rig.play(0.5);
  ASSERT_GE(received.size(), 14u);
  EXPECT_FALSE(clock.walkStart());
  EXPECT_EQ(clock.walkNow(), Duration::zero());
  for (std::size_t i = 0; i < received.size(); ++i) {
    EXPECT_NEAR(seconds(received[i].presentationTimeStamp), static_cast<double>(i) * interval, 1e-5) << i;
    EXPECT_TRUE(same(received[i], received[0])) << i;
  }
  EXPECT_TRUE(shows(received[0], 0));

  const std::size_t asked = received.size();
  rig.clock->requestWalk(200ms);
  rig.play(0.3 + simulation_->frame(11).t_s + 0.3);
  ASSERT_TRUE(clock.walkStart());
  const double start = std::chrono::duration<double>(*clock.walkStart()).count();
  EXPECT_NEAR(start, static_cast<double>(asked + 1) * interval + 0.2, 1e-5) << "a lead-in after the frame read ahead";
  std::size_t walk = asked;
  while (walk < received.size() && seconds(received[walk].presentationTimeStamp) < start - 1e-6) {
    EXPECT_TRUE(same(received[walk], received[0])) << "still at the first view, frame " << walk;
    ++walk;
  }
  ASSERT_GE(received.size(), walk + 12 + 5);
  for (int i = 0; i < 12; ++i) {
    const SampleBuffer& frame = received[walk + i];
    const double at = seconds(frame.presentationTimeStamp);
    EXPECT_NEAR(at - start, simulation_->frame(i).t_s, 1e-5) << "walk frame " << i;
    EXPECT_TRUE(shows(frame, i)) << "walk frame " << i;
    EXPECT_NEAR(std::chrono::duration<double>(clock.walkAt(durationFromSeconds(at))).count(), simulation_->frame(i).t_s, 1e-5)
        << "motion reads the walk's time, in step with the frame";
  }
  for (std::size_t i = walk + 12; i < received.size(); ++i) {
    EXPECT_TRUE(same(received[i], received[walk + 11])) << "still at the last view, frame " << i;
    EXPECT_NEAR(seconds(received[i].presentationTimeStamp) - seconds(received[i - 1].presentationTimeStamp), interval, 1e-5);
  }
  EXPECT_GT(clock.walkNow(), *rig.device->walkLength());

  // Again: back at the first view after the frame read ahead, the walk's time with it, and on from there.
  const std::size_t again = received.size() + 1;
  const double lastTime = seconds(received.back().presentationTimeStamp);
  rig.clock->requestWalk(100ms);
  rig.play(0.07);
  ASSERT_GT(received.size(), again);
  EXPECT_TRUE(same(received[again - 1], received[walk + 11]));
  EXPECT_TRUE(same(received[again], received[0]));
  EXPECT_NEAR(seconds(received[again].presentationTimeStamp), lastTime + 2 * interval, 1e-5) << "time goes on";
  EXPECT_EQ(clock.walkNow(), Duration::zero());
  rig.play(0.2);
  EXPECT_GT(clock.walkNow(), Duration::zero());
  const auto walkingAgain = std::find_if(received.begin() + static_cast<std::ptrdiff_t>(again), received.end(),
                                         [&](const SampleBuffer& f) { return !same(f, received[0]); });
  ASSERT_NE(walkingAgain, received.end());
  EXPECT_TRUE(shows(*walkingAgain, 1)) << "the walk's second frame follows its first";
}

// A person who stands still while a photo is worked on: paused, play time stands, the camera films
// the frame shown last again and again (its time stamp with it), and nothing of the recording is
// skipped; unpaused, the replay goes on from where it stood, the pause left out.
TEST_F(ReplayCaptureDeviceTest, APausedClockStandsWhileTheCameraRepeatsItsFrameAndGoesOnFromThereWhenUnpaused) {
  ReplayRig rig(recording("png"), PixelFormat::nv12, VideoOrientation::landscapeRight, true, true);
  ReplayClock& clock = *rig.clock;
  const auto& received = rig.frames->received;
  const auto image = [](const SampleBuffer& frame) { return bgraImage(frame).clone(); };
  const auto same = [&](const SampleBuffer& a, const SampleBuffer& b) { return cv::norm(image(a), image(b), cv::NORM_INF) == 0; };
  const double interval = simulation_->frame(11).t_s / 11;

  rig.session->startRunning();
  rig.play(simulation_->frame(4).t_s + interval / 2);
  ASSERT_EQ(received.size(), 5u);
  const Duration stood = clock.now();
  clock.pause();
  EXPECT_TRUE(clock.paused());
  rig.play(10 * interval);
  EXPECT_EQ(clock.now(), stood) << "play time stands while paused";
  EXPECT_EQ(clock.walkNow(), stood);
  ASSERT_GE(received.size(), 5u + 8u) << "the camera films on";
  for (std::size_t i = 5; i < received.size(); ++i) {
    EXPECT_TRUE(same(received[i], received[4])) << "frame " << i << " repeats the view held";
    EXPECT_EQ(seconds(received[i].presentationTimeStamp), seconds(received[4].presentationTimeStamp)) << i;
  }
  clock.pause();  // again: nothing changes
  rig.play(1);
  EXPECT_EQ(clock.now(), stood);
  EXPECT_TRUE(same(received.back(), received[4]));

  const std::size_t resumed = received.size();
  clock.unpause();
  clock.unpause();
  EXPECT_FALSE(clock.paused());
  rig.camera->advance(1ms);
  EXPECT_EQ(clock.now(), stood + 1ms) << "on from where it stood";
  rig.play(simulation_->frame(11).t_s - simulation_->frame(4).t_s);
  ASSERT_GE(received.size(), resumed + 7u);
  for (int i = 5; i < 12; ++i) {
    const SampleBuffer& frame = received[resumed + static_cast<std::size_t>(i - 5)];
    EXPECT_NEAR(seconds(frame.presentationTimeStamp), simulation_->frame(i).t_s, 1e-6) << "recording frame " << i;
  }
  EXPECT_FALSE(same(received[resumed], received[4])) << "the walk goes on";
}

// Work the capture hands its main queue (the photo series tracks frames there): told to keep up with
// that queue, the camera delivers each frame only once the queue has run what came before it, and
// its clock waits with it; a queue that keeps up does not slow the replay.
TEST_F(ReplayCaptureDeviceTest, KeepingUpWithAQueueNoFrameComesBeforeTheWorkHandedThereForTheOneBefore) {
  const auto main = std::make_shared<ManualExecutor>();  // the capture's main queue
  ReplayRig rig(recording("png"), PixelFormat::nv12, VideoOrientation::landscapeRight, true, true,
                ReplayClock::Walk::withPlay, main);
  std::vector<int> tracked;  // frames whose work ran on the main queue, in order
  rig.frames->onFrame = [&](std::size_t frame) { main->post([&tracked, frame] { tracked.push_back(static_cast<int>(frame)); }); };
  const auto now = [&] { return std::chrono::duration<double>(rig.clock->now()).count(); };
  rig.session->startRunning();
  rig.play(1);
  EXPECT_EQ(rig.frames->count, 0u) << "the main queue has not run";
  EXPECT_EQ(now(), 0);
  for (std::size_t i = 0; i < 5; ++i) {
    main->drain();
    rig.play(1);
    ASSERT_EQ(rig.frames->count, i + 1) << "one frame a round of the main queue";
    EXPECT_EQ(tracked.size(), i) << "the frame before was tracked first";
    EXPECT_NEAR(now(), simulation_->frame(static_cast<int>(i) + 1).t_s, 1e-5) << "the replay waits with it";
  }
  // A main queue that keeps up: the rest at their recording times.
  const double at = now();
  for (int ms = 0; ms < (simulation_->frame(11).t_s - at) * 1000 + 2; ++ms) {
    main->drain();
    rig.play(0.001);
  }
  main->drain();
  EXPECT_EQ(rig.frames->count, 12u);
  EXPECT_EQ(tracked, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11}));
  EXPECT_LT(now(), simulation_->frame(11).t_s + 0.05);

  // Allowed three frames ahead: three without the queue, then the one that waited and three more.
  const auto busy = std::make_shared<ManualExecutor>();
  ReplayRig ahead(recording("png"), PixelFormat::nv12, VideoOrientation::landscapeRight, true, true,
                  ReplayClock::Walk::withPlay, busy, 3);
  ahead.session->startRunning();
  ahead.play(1);
  EXPECT_EQ(ahead.frames->count, 3u);
  busy->drain();
  ahead.play(1);
  EXPECT_EQ(ahead.frames->count, 7u);
}

TEST_F(ReplayCaptureDeviceTest, RefusesRecordingsThatPointOutsideThemselves) {
  test::TempFolder temp;
  test::writeText(temp / "truth.json",
                  R"({"format":"shelfsim-recording","version":1,"frames_format":"png",
                      "camera":{"width":180,"height":320,"fps":30},
                      "frames":[{"index":0,"t_s":0,"file":"../../etc/x.png"}]})");
  const auto opened = ReplayCaptureDevice::open(temp.path(), {});
  ASSERT_TRUE(std::holds_alternative<Error>(opened));
  EXPECT_NE(std::get<Error>(opened).localizedDescription.find("is not \"frames/000000.png\""), std::string::npos)
      << std::get<Error>(opened).localizedDescription;
  test::writeText(temp / "truth.json", "[[[[");
  EXPECT_TRUE(std::holds_alternative<Error>(ReplayCaptureDevice::open(temp.path(), {})));
}

}  // namespace
}  // namespace platform
