/*
 * Drives capture sessions by hand, with a fake camera as the source and an executor that runs
 * nothing until it is drained, so the tests decide when a frame is made and when the delegate sees
 * it. A delivered frame goes from the camera to the session's output, which gives it the wanted
 * format and orientation, then onto the queue and to the delegate. State changes and stream errors
 * are read from the shared notification centre. One camera can pass from a session to a newer one
 * while the first still exists.
 */
#include <functional>
#include <initializer_list>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "platform/devices/CaptureSession.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {
namespace {

// Remembers the frames a video-data output hands over.
class Frames final : public VideoDataOutputSampleBufferDelegate {
 public:
  // received[i] and connections[i] belong to the same delivery, since captureOutput appends to
  // both.
  std::vector<SampleBuffer> received;
  std::vector<CaptureConnection> connections;
  void captureOutput(VideoDataOutput&, const SampleBuffer& frame, const CaptureConnection& connection) override {
    received.push_back(frame);
    connections.push_back(connection);
  }
};

// Records the notifications of one session.
class SessionNotes {
 public:
  // The callbacks hold this, so the object must stay where it was built and the destructor must
  // remove each observer; otherwise the shared centre, which outlives it, would call into a dead
  // object. The session's address is passed as the sender to keep other sessions' notifications
  // out.
  explicit SessionNotes(const CaptureSession& session) {
    for (const auto name : {kSessionRuntimeErrorNotification, kSessionDidStartRunningNotification,
                            kSessionDidStopRunningNotification}) {
      tokens_.push_back(NotificationCenter::shared().addObserver(std::string(name), &session,
                                                                 [this](const Notification& n) { notes.push_back(n); }));
    }
  }
  ~SessionNotes() {
    for (auto token : tokens_) NotificationCenter::shared().removeObserver(token);
  }
  std::vector<Notification> notes;

 private:
  std::vector<ObserverToken> tokens_;
};

// std::get throws when the camera refuses, so a test stops here instead of going on without an
// input.
std::shared_ptr<CaptureDeviceInput> inputFor(std::shared_ptr<CaptureDevice> device) {
  return std::get<std::shared_ptr<CaptureDeviceInput>>(CaptureDeviceInput::make(std::move(device)));
}

class CaptureSessionTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualExecutor> queue = std::make_shared<ManualExecutor>();
  std::shared_ptr<FakeCaptureDevice> camera = FakeCaptureDevice::standard(CaptureDeviceType::builtInWideAngleCamera);
  std::shared_ptr<CaptureSession> session = CaptureSession::make();
  std::shared_ptr<VideoDataOutput> output = std::make_shared<VideoDataOutput>();
  std::shared_ptr<Frames> frames = std::make_shared<Frames>();

  void SetUp() override {
    // The preset is set before the input because an input is judged against the preset in force
    // when it is added.
    session->setSessionPreset(SessionPreset::hd1920x1080);
    session->addInput(inputFor(camera));
    output->setSampleBufferDelegate(frames, queue);
    session->addOutput(output);
  }
};

TEST_F(CaptureSessionTest, FramesReachTheDelegateOnItsQueueInTheOutputsFormAndOrientation) {
  output->setPixelFormat(PixelFormat::bgra);
  output->setVideoOrientation(VideoOrientation::portrait);
  camera->setRowAlignment(256);
  camera->setColor(10, 20, 30);
  // Made before startRunning, or the start notification would be missed.
  const SessionNotes notes(*session);
  session->startRunning();
  EXPECT_TRUE(session->isRunning());
  EXPECT_TRUE(camera->deliverFrame({1, 30}));
  EXPECT_TRUE(frames->received.empty());  // not before the queue runs
  queue->drain();
  ASSERT_EQ(frames->received.size(), 1u);
  const SampleBuffer& frame = frames->received[0];
  EXPECT_EQ(frame.pixelFormat, PixelFormat::bgra);
  EXPECT_EQ(frame.width, 1080);  // the preset's 1920x1080, upright
  EXPECT_EQ(frame.height, 1920);
  EXPECT_EQ(frame.planes[0].bytesPerRow, 4352u);  // 4320 bytes padded to 256
  // The last pixel of the first row starts at byte 4 * 1079 = 4316, and offset 2 in BGRA is red,
  // which holds setColor's third value.
  EXPECT_EQ(frame.planes[0].data[4 * 1079 + 2], 30);
  EXPECT_EQ(frames->connections[0].videoOrientation, VideoOrientation::portrait);

  session->stopRunning();
  EXPECT_FALSE(camera->isStreaming());
  EXPECT_FALSE(camera->deliverFrame({2, 30}));
  ASSERT_EQ(notes.notes.size(), 2u);
  EXPECT_EQ(notes.notes[0].name, kSessionDidStartRunningNotification);
  EXPECT_EQ(notes.notes[1].name, kSessionDidStopRunningNotification);
}

TEST_F(CaptureSessionTest, ALateFrameIsDroppedWhileTheDelegateHoldsThePreviousOne) {
  session->startRunning();
  int consumed = 0;
  // The callback counts the frames that are finished with. A dropped frame is finished at once,
  // while the first one is finished only when its delegate call has run, even though the delegate
  // keeps a copy.
  for (int i = 0; i < 3; ++i) camera->deliverFrame({i, 30}, [&] { ++consumed; });
  EXPECT_EQ(consumed, 2);  // the second and third found the first still queued
  queue->drain();
  EXPECT_EQ(consumed, 3);
  camera->deliverFrame({3, 30});
  queue->drain();
  // These are frames 0 and 3; frames 1 and 2 were dropped for good, not postponed.
  ASSERT_EQ(frames->received.size(), 2u);
  EXPECT_EQ(frames->received[1].presentationTimeStamp, (MediaTime{3, 30}));

  output->setAlwaysDiscardsLateVideoFrames(false);
  for (int i = 4; i < 7; ++i) camera->deliverFrame({i, 30});
  queue->drain();
  // With discarding off, frames 4, 5 and 6 all wait their turn in the queue: 2 + 3 = 5.
  EXPECT_EQ(frames->received.size(), 5u);
}

TEST_F(CaptureSessionTest, ABrokenStreamStopsTheSessionAndPostsTheError) {
  const SessionNotes notes(*session);
  session->startRunning();
  EXPECT_TRUE(camera->failStream({std::string(kCaptureErrorDomain), -11819, "Media services were reset"}));
  EXPECT_FALSE(session->isRunning());
  // Start, error, stop: the error is posted before the stop, so an observer of the stop can
  // already know the reason.
  ASSERT_EQ(notes.notes.size(), 3u);
  EXPECT_EQ(notes.notes[1].name, kSessionRuntimeErrorNotification);
  // An error that is already in the capture domain keeps its code; the second failure below shows
  // what happens to one from another domain.
  EXPECT_EQ(errorFromJson(notes.notes[1].userInfo.at(std::string(kSessionErrorKey))),
            (Error{std::string(kCaptureErrorDomain), -11819, "Media services were reset"}));
  EXPECT_EQ(notes.notes[2].name, kSessionDidStopRunningNotification);
  session->startRunning();  // a new start streams again
  EXPECT_TRUE(camera->isStreaming());

  // Whatever broke inside the camera, its session reports a capture error with the camera's text.
  EXPECT_TRUE(camera->failStream({"RecordingReader", -1, "cannot read frames/000003.nv12"}));
  EXPECT_FALSE(session->isRunning());
  // The second run adds its own start, error and stop at 3, 4 and 5, so its error is at index 4.
  ASSERT_EQ(notes.notes.size(), 6u);
  EXPECT_EQ(notes.notes[4].name, kSessionRuntimeErrorNotification);
  EXPECT_EQ(errorFromJson(notes.notes[4].userInfo.at(std::string(kSessionErrorKey))),
            (Error{std::string(kCaptureErrorDomain), kCaptureUnknownErrorCode, "cannot read frames/000003.nv12"}));
}

TEST_F(CaptureSessionTest, ASessionThatStopsLateLeavesTheNewerSessionsStreamRunning) {
  session->startRunning();
  // A newer session takes the camera over, as the next capture screen's does.
  const auto newer = CaptureSession::make();
  newer->setSessionPreset(SessionPreset::hd1920x1080);
  newer->addInput(inputFor(camera));
  const auto newerOutput = std::make_shared<VideoDataOutput>();
  const auto newerFrames = std::make_shared<Frames>();
  newerOutput->setSampleBufferDelegate(newerFrames, queue);
  newer->addOutput(newerOutput);
  newer->startRunning();
  // The order of the two steps matters: the first calls stopRunning on the older session, which
  // the second then releases. Each must leave the camera streaming to the newer session.
  for (const auto& [what, end] : std::initializer_list<std::pair<const char*, std::function<void()>>>{
           {"the older session stops", [&] { session->stopRunning(); }},
           {"the older session goes", [&] { session.reset(); }}}) {
    SCOPED_TRACE(what);
    end();
    EXPECT_TRUE(camera->isStreaming());
    const auto before = newerFrames->received.size();
    // The number of frames so far serves as the time stamp, 0 and then 1, so the times rise.
    EXPECT_TRUE(camera->deliverFrame({static_cast<std::int64_t>(before), 30}));
    queue->drain();
    EXPECT_EQ(newerFrames->received.size(), before + 1);
  }
  EXPECT_TRUE(frames->received.empty());
  newer->stopRunning();
  // The stream belongs to the newer session by now, so this stop does end it.
  EXPECT_FALSE(camera->isStreaming());
}

TEST_F(CaptureSessionTest, InputsAndOutputsItCannotServeAreRefused) {
  // The session already holds the wide-angle camera from SetUp.
  EXPECT_FALSE(session->canAddInput(*inputFor(FakeCaptureDevice::standard(CaptureDeviceType::builtInUltraWideCamera))));
  EXPECT_FALSE(session->canAddOutput(*std::make_shared<VideoDataOutput>()));  // one of a kind
  EXPECT_FALSE(CaptureSession::make()->canAddOutput(*output));              // already in a session

  // A camera narrow in each respect that is checked: one preset, BGRA frames only and no photos,
  // so each refusal below can be tied to one limit.
  CaptureDeviceDescription only720;
  only720.formats = {{{1280, 720}, {{1, 30}}}};
  only720.presets = {SessionPreset::hd1280x720};
  only720.pixelFormats = {PixelFormat::bgra};
  only720.supportsPhotoCapture = false;
  const auto other = CaptureSession::make();
  other->setSessionPreset(SessionPreset::hd1920x1080);
  const auto limited = inputFor(std::make_shared<FakeCaptureDevice>(only720));
  EXPECT_FALSE(other->canAddInput(*limited));  // the preset is not the camera's
  // The same input is acceptable once the preset is one the camera has.
  other->setSessionPreset(SessionPreset::hd1280x720);
  other->addInput(limited);
  EXPECT_FALSE(other->canAddOutput(*std::make_shared<VideoDataOutput>()));  // nv12 by default
  EXPECT_FALSE(other->canAddOutput(*std::make_shared<PhotoOutput>()));
  auto bgra = std::make_shared<VideoDataOutput>();
  bgra->setPixelFormat(PixelFormat::bgra);
  EXPECT_TRUE(other->canAddOutput(*bgra));

  // Removal frees the output from its session, so the next refusal can only come from its pixel
  // format; the empty session after it accepts the very same output.
  session->removeOutput(output);
  EXPECT_FALSE(other->canAddOutput(*output));  // nv12 is still not that camera's
  EXPECT_TRUE(CaptureSession::make()->canAddOutput(*output));

  auto refusing = FakeCaptureDevice::standard(CaptureDeviceType::builtInWideAngleCamera);
  // The refusal is set on the device, and make has to pass the device's own error on to the
  // caller.
  refusing->setInputRefusal(Error{std::string(kCaptureErrorDomain), -11852, "Cannot Use Camera"});
  const auto refused = CaptureDeviceInput::make(refusing);
  ASSERT_TRUE(std::holds_alternative<Error>(refused));
  EXPECT_EQ(std::get<Error>(refused).code, -11852);
}

TEST_F(CaptureSessionTest, AnInputSwappedInOneConfigurationRestartsTheStreamOnce) {
  session->startRunning();
  const auto telephoto = FakeCaptureDevice::standard(CaptureDeviceType::builtInTelephotoCamera);
  // Between begin and commit the changes are only collected. The session has no input for a
  // moment, yet the old camera streams on until the commit moves the stream to the new one.
  session->beginConfiguration();
  session->removeInput(session->inputs().at(0));
  EXPECT_TRUE(camera->isStreaming());  // nothing changes before the commit
  session->addInput(inputFor(telephoto));
  session->commitConfiguration();
  EXPECT_FALSE(camera->isStreaming());
  EXPECT_TRUE(telephoto->isStreaming());
  EXPECT_EQ(telephoto->activeFormatDimensions(), (VideoDimensions{1920, 1080}));  // took the preset
  EXPECT_FALSE(camera->deliverFrame({1, 30}));
  EXPECT_TRUE(telephoto->deliverFrame({1, 30}));
  queue->drain();
  // The output and its delegate outlast the swap, and no second startRunning is needed; the one
  // frame received is the telephoto's.
  EXPECT_EQ(frames->received.size(), 1u);
}

}  // namespace
}  // namespace platform
