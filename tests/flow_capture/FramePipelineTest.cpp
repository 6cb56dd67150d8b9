// The frame pipeline: the engine's input from a camera frame, unit centres, and newest-frame-wins
// scheduling on the frame queue with answers on the main queue.
#include <gtest/gtest.h>

#include "StitchModules/Managers/FrameProcessingManager.h"
#include "flow_capture/FlowCaptureFakes.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"

namespace vantelle {
namespace {

using platform::MediaTime;
using platform::PixelFormat;
using platform::SampleBuffer;
using platform::VideoOrientation;

// An NV12 frame whose rows are padded to `alignment` bytes, every pixel byte numbered by its place in
// a densely packed frame and every padding byte 0xEE.
SampleBuffer numberedFrame(int width, int height, std::size_t alignment, MediaTime time = {0, 30}) {
  SampleBuffer frame = platform::makeSampleBuffer(PixelFormat::nv12, width, height, time, alignment);
  // The count runs on from the first plane into the second: an 8 x 4 frame has 32 luma bytes and
  // then 2 chroma rows of 8, 48 in all.
  std::size_t n = 0;
  for (int plane = 0; plane < 2; ++plane) {
    const auto& p = frame.planes[plane];
    // NV12 chroma has half the rows but as many bytes in each, because one pair of chroma bytes
    // serves two pixels across.
    const int rows = plane == 0 ? height : height / 2;
    for (int row = 0; row < rows; ++row) {
      std::uint8_t* line = p.data + row * p.bytesPerRow;
      std::fill(line, line + p.bytesPerRow, 0xEE);
      // 251 is prime, so the pattern does not line up with the row width: the second row of a
      // 1920-byte frame starts at 163, and a shifted or repeated row shows up.
      for (int x = 0; x < width; ++x) line[x] = static_cast<std::uint8_t>(n++ % 251);
    }
  }
  return frame;
}

TEST(EngineInput, PlanesArePackedDenselyWhateverTheRowPadding) {
  // 1920 is 30 x 64, so the first two alignments leave the rows unpadded; only 256 pads them, to
  // 2048 bytes with 128 of padding.
  for (const std::size_t alignment : {1u, 64u, 256u}) {
    SCOPED_TRACE(alignment);
    const SampleBuffer frame = numberedFrame(1920, 1080, alignment);
    const auto input = engineInput(frame, {VideoOrientation::landscapeRight});
    ASSERT_TRUE(input);
    EXPECT_EQ(input->bufferFormat(), 1);
    EXPECT_EQ(input->frameWidth(), 1920);
    EXPECT_EQ(input->frameHeight(), 1080);
    const auto& bytes = input->frameBufferData();
    // 1920 x 1080 luma bytes and half as many chroma bytes.
    ASSERT_EQ(bytes.size(), 3'110'400u);
    bool numbered = true;
    // The loop ends at the first wrong byte, so a bad copy gives one failure and not millions.
    for (std::size_t i = 0; i < bytes.size() && numbered; ++i) numbered = bytes[i] == i % 251;
    EXPECT_TRUE(numbered);
  }
}

TEST(EngineInput, OrientationRawValuesAndMillisecondTimes) {
  const struct {
    VideoOrientation orientation;
    MediaTime time;
    std::int32_t raw;
    // Fractions of a millisecond are cut off, not rounded: 1001 / 30 s is 33366.67 ms and gives
    // 33366.
    std::int64_t milliseconds;
  } cases[] = {
      {VideoOrientation::portrait, {0, 30}, 1, 0},
      {VideoOrientation::portraitUpsideDown, {1001, 30}, 2, 33366},
      {VideoOrientation::landscapeRight, {3'600'000'000'000, 1'000'000'000}, 3, 3'600'000},
      {VideoOrientation::landscapeLeft, {1, 1000}, 4, 1},
  };
  for (const auto& c : cases) {
    const auto input = engineInput(numberedFrame(8, 4, 1, c.time), {c.orientation});
    ASSERT_TRUE(input);
    EXPECT_EQ(input->orientation(), c.raw);
    EXPECT_EQ(input->frameTimestamp(), c.milliseconds);
  }
}

TEST(EngineInput, OtherFramesGiveNone) {
  SampleBuffer bgra = platform::makeSampleBuffer(PixelFormat::bgra, 8, 4, {0, 30});
  EXPECT_FALSE(engineInput(bgra, {}));
  // A time that is not set differs from {0, 30}, which is time zero and is accepted above.
  SampleBuffer untimed = numberedFrame(8, 4, 1, {});
  EXPECT_FALSE(engineInput(untimed, {}));
  SampleBuffer planeless = numberedFrame(8, 4, 1);
  // One plane without data is enough to refuse the frame, even with the luma plane intact.
  planeless.planes[1].data = nullptr;
  EXPECT_FALSE(engineInput(planeless, {}));
}

TEST(BoxCentres, AreTheMiddlesOfTheBoxesInOrder) {
  // Each box is x, y, width and height, so the first centre is 0.1 + 0.2 / 2 = 0.2 across and 0.2
  // + 0.4 / 2 = 0.4 down. Read as two corners, it would give 0.15 and 0.3.
  const std::vector<float> boxes{0.1f, 0.2f, 0.2f, 0.4f, 0.5f, 0.5f, 0.1f, 0.1f};
  const auto points = boxCentres(boxes);
  ASSERT_EQ(points.size(), 4u);
  const double expected[] = {0.2, 0.4, 0.55, 0.55};
  // The float inputs are not exact in double, hence the tolerance.
  for (int i = 0; i < 4; ++i) EXPECT_NEAR(points[i], expected[i], 1e-7);
  EXPECT_TRUE(boxCentres({}).empty());
}

// Hears the pipeline's answers.
struct Answers : FrameProcessingDelegate {
  std::vector<std::string> keyframes;
  std::vector<std::vector<double>> points;
  void didProcessKeyFrame(const lindqor::NSFrameDataOutput& output) override { keyframes.push_back(output.localPath()); }
  void didUpdateAIPoints(const std::vector<double>& p) override { points.push_back(p); }
};

class FrameProcessingManagerTest : public ::testing::Test {
 protected:
  // Two separate executors let a test stop between the engine's work on a frame and the delivery
  // of its answer.
  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<platform::ManualExecutor> frameQueue = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{main};
  // Members are initialized in order, so the queues are in place before `manager` is made.
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(frameQueue)};
  std::shared_ptr<test::FakeFlowEngine> engine = std::make_shared<test::FakeFlowEngine>();
  std::shared_ptr<FrameProcessingManager> manager = FrameProcessingManager::make();
  std::shared_ptr<Answers> answers = std::make_shared<Answers>();
  std::vector<std::int64_t> processed;  // frame times in milliseconds, as the engine got them

  void SetUp() override {
    // Waiting frames are processed only while the engine reports that it is stitching.
    engine->setIsStitching(true);
    manager->setDelegate(answers);
    engine->answer = [this](const lindqor::NSFrameDataInput& input) {
      processed.push_back(input.frameTimestamp());
      return test::engineAnswer(input, true, {0.1f, 0.2f, 0.2f, 0.4f});
    };
  }

  void schedule(std::int64_t milliseconds) {
    // A timescale of 1000 makes the engine's timestamp equal to the number passed in.
    manager->processFrame(numberedFrame(8, 4, 1, {milliseconds, 1000}), {}, engine, true);
  }
};

TEST_F(FrameProcessingManagerTest, FramesArrivingWhileTheEngineWorksLeaveOnlyTheNewest) {
  engine->answer = [this](const lindqor::NSFrameDataInput& input) {
    processed.push_back(input.frameTimestamp());
    // Only the first frame schedules more, or each processed frame would bring three others. Frame
    // 3 replaces 2 and 4 replaces 3 while frame 1 is still inside the engine.
    if (processed.size() == 1) {
      for (const std::int64_t t : {2, 3, 4}) schedule(t);  // the camera goes on meanwhile
    }
    return test::engineAnswer(input, true);
  };
  schedule(1);
  frameQueue->drain();
  EXPECT_EQ(processed, (std::vector<std::int64_t>{1, 4}));
  EXPECT_TRUE(answers->keyframes.empty());  // answers wait for the main queue
  main->drain();
  EXPECT_EQ(answers->keyframes, (std::vector<std::string>{"/keyframes/keyframe_1.jpg", "/keyframes/keyframe_4.jpg"}));
  EXPECT_TRUE(answers->points.empty());  // no boxes: nothing to draw
}

TEST_F(FrameProcessingManagerTest, AWaitingFrameIsDroppedByAStopOrAStoppedEngine) {
  schedule(1);
  // The engine still reports stitching here, so the drop is the work of stopProcessing() alone.
  manager->stopProcessing();
  frameQueue->drain();
  schedule(2);
  engine->setIsStitching(false);  // the recording stopped while the frame waited
  frameQueue->drain();
  EXPECT_TRUE(processed.empty());
  manager->processFrame(numberedFrame(8, 4, 1, {3, 1000}), {}, engine, false);
  // Stitching is on again before the queue runs, so a frame left waiting would now reach the
  // engine; the empty list shows that none was.
  engine->setIsStitching(true);
  frameQueue->drain();
  EXPECT_TRUE(processed.empty());
}

TEST_F(FrameProcessingManagerTest, BoxesBecomePointsOnTheMainQueue) {
  schedule(1);
  frameQueue->drain();
  // The engine's answer is already posted to the main queue, so the posted task has to cope with a
  // manager that no longer exists.
  manager.reset();  // gone before the main queue ran: nothing is delivered
  main->drain();
  EXPECT_TRUE(answers->points.empty());
  manager = FrameProcessingManager::make();
  manager->setDelegate(answers);
  schedule(2);
  frameQueue->drain();
  main->drain();
  // One update in total: the answer of the first manager did not turn up late.
  ASSERT_EQ(answers->points.size(), 1u);
  EXPECT_NEAR(answers->points[0][0], 0.2, 1e-7);
  EXPECT_NEAR(answers->points[0][1], 0.4, 1e-7);
}

}  // namespace
}  // namespace vantelle
