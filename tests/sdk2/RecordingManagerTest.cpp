#include <cmath>
#include <csignal>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <sys/resource.h>
#include <opencv2/core.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "Tools/RecordingManager.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "VideoProbe.h"
#include "VirtualQueues.h"
#include "foundation/TempFolder.h"

namespace vantelle {
namespace {

using platform::PixelFormat;

// A camera whose one format has the size given.
std::shared_ptr<platform::FakeCaptureDevice> fixedCamera(platform::VideoDimensions size) {
  platform::CaptureDeviceDescription description;
  description.formats = {{size, {{1, 30}}}};
  return std::make_shared<platform::FakeCaptureDevice>(std::move(description));
}

// Remembers what the recorder reported.
class Reports final : public RecordingManagerDelegate {
 public:
  int completions = 0;
  std::vector<platform::Error> failures;
  void recordingDidComplete() override { ++completions; }
  void recordingDidFail(const platform::Error& error) override { failures.push_back(error); }
};

// A frame of one grey level; its time is `count` thirtieths of a second after one hour.
platform::SampleBuffer greyFrame(PixelFormat format, int width, int height, int count, std::uint8_t grey) {
  auto frame = platform::makeSampleBuffer(format, width, height, {3600 * 600 + count * 20, 600});
  const std::size_t firstPlane = frame.planes[0].bytesPerRow * height;
  if (format == PixelFormat::nv12) {
    std::fill_n(frame.planes[0].data, firstPlane, grey);
    std::fill_n(frame.planes[1].data, frame.planes[1].bytesPerRow * height / 2, 128);
  } else {
    std::fill_n(frame.planes[0].data, firstPlane, grey);
  }
  return frame;
}

class RecordingManagerTest : public sdk2_test::VirtualQueuesTest {
 protected:
  platform::test::TempFolder folder;
  std::filesystem::path video = folder / "video_recording.mp4";
  std::shared_ptr<platform::FakeCaptureDevice> camera = fixedCamera(platform::VideoDimensions{320, 240});
  std::shared_ptr<Reports> reports = std::make_shared<Reports>();
  std::unique_ptr<RecordingManager> recorder = std::make_unique<RecordingManager>();

  void SetUp() override {
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are not wanted in the test output
    recorder->setDelegate(reports);
  }
};

TEST_F(RecordingManagerTest, WritesH264FromTheFifthFrameOnWithAQuarterTurn) {
  recorder->setupRecording(camera, video);
  for (int count = 0; count < 12; ++count) {
    recorder->writeFrame(greyFrame(PixelFormat::nv12, 320, 240, count, static_cast<std::uint8_t>(20 * count)), count);
  }
  recorder->finishRecording();
  EXPECT_EQ(reports->completions, 0) << "the outcome comes later, on the main queue";
  queues->drain();
  EXPECT_EQ(reports->completions, 1);
  EXPECT_TRUE(reports->failures.empty());

  const auto probe = sdk2_test::probeVideo(video);
  ASSERT_TRUE(probe);
  EXPECT_TRUE(probe->isH264);
  EXPECT_EQ(probe->width, 320);
  EXPECT_EQ(probe->height, 240);
  EXPECT_EQ(probe->rotation, -90.0);
  ASSERT_EQ(probe->frameTimes.size(), 7u);  // counts 5 to 11
  EXPECT_DOUBLE_EQ(probe->frameTimes[0], 0.0) << "the first frame written starts the timeline";
  EXPECT_NEAR(probe->frameTimes[1], 1.0 / 30, 1e-4);
  ASSERT_EQ(probe->meanLuma.size(), 7u);
  EXPECT_NEAR(probe->meanLuma[0], 100, 3) << "the frame of count 5";
  EXPECT_NEAR(probe->meanLuma[6], 220, 3);
}

TEST_F(RecordingManagerTest, AFrameThatIsNotReadyDoesNotStartTheFile) {
  camera = fixedCamera(platform::VideoDimensions{160, 120});
  recorder->setupRecording(camera, video);
  auto notReady = greyFrame(PixelFormat::bgra, 320, 240, 5, 200);
  notReady.dataIsReady = false;
  recorder->writeFrame(notReady, 5);
  recorder->writeFrame(greyFrame(PixelFormat::bgra, 320, 240, 6, 60), 6);  // scaled to the format's size
  recorder->writeFrame(greyFrame(PixelFormat::bgra, 320, 240, 7, 60), 7);
  recorder->finishRecording();
  queues->drain();
  EXPECT_EQ(reports->completions, 1);

  const auto probe = sdk2_test::probeVideo(video);
  ASSERT_TRUE(probe);
  EXPECT_EQ(probe->width, 160);
  ASSERT_EQ(probe->frameTimes.size(), 2u);
  EXPECT_DOUBLE_EQ(probe->frameTimes[0], 0.0);
  EXPECT_NEAR(probe->meanLuma[0], 16 + 60 * 219.0 / 255, 3) << "grey 60 in video range";
}

TEST_F(RecordingManagerTest, FinishingWithNothingWrittenReportsCompletion) {
  recorder->finishRecording();  // never set up
  recorder->setupRecording(camera, video);
  recorder->writeFrame(greyFrame(PixelFormat::nv12, 320, 240, 4, 0), 4);
  recorder->finishRecording();
  queues->drain();
  EXPECT_EQ(reports->completions, 2);
  EXPECT_TRUE(reports->failures.empty());
}

TEST_F(RecordingManagerTest, AWriterThatCannotBeMadeIsReportedAtOnce) {
  recorder->setupRecording(camera, folder / "missing" / "video_recording.mp4");
  ASSERT_EQ(reports->failures.size(), 1u) << "reported on the caller's thread, before returning";
  EXPECT_EQ(reports->failures[0].domain, "AssetWriter");

  recorder->setupRecording(fixedCamera(platform::VideoDimensions{321, 240}), video);
  EXPECT_EQ(reports->failures.size(), 2u) << "H.264 needs an even size";
}

// Makes the recorder's writer fail in the middle of a recording: with files limited to a few
// kilobytes, the first frame of noise (which does not compress) overflows the limit when the next
// frame makes it go out of the output buffer.
void failTheWriter(RecordingManager& recorder) {
  rlimit saved{};
  ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &saved), 0);
  const auto savedSignal = std::signal(SIGXFSZ, SIG_IGN);  // the write fails with EFBIG instead
  rlimit limited = saved;
  limited.rlim_cur = 16 * 1024;
  ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &limited), 0);
  cv::RNG random(7);
  for (int count = 5; count < 7; ++count) {
    auto noise = greyFrame(PixelFormat::bgra, 1280, 720, count, 0);
    cv::Mat pixels(720, 1280, CV_8UC4, noise.planes[0].data, noise.planes[0].bytesPerRow);
    random.fill(pixels, cv::RNG::UNIFORM, 0, 256);
    recorder.writeFrame(noise, count);
  }
  ::setrlimit(RLIMIT_FSIZE, &saved);
  std::signal(SIGXFSZ, savedSignal);
}

TEST_F(RecordingManagerTest, FinishingAFailedWriterReportsItsError) {
  recorder->setupRecording(fixedCamera(platform::VideoDimensions{1280, 720}), video);
  failTheWriter(*recorder);
  recorder->finishRecording();
  queues->drain();
  ASSERT_EQ(reports->failures.size(), 1u);
  EXPECT_EQ(reports->failures[0].domain, "AssetWriter");
  EXPECT_NE(reports->failures[0].localizedDescription.find("File too large"), std::string::npos)
      << reports->failures[0].localizedDescription;
  EXPECT_EQ(reports->completions, 0);
}

TEST_F(RecordingManagerTest, TheNextFrameReplacesAFailedWriterSilently) {
  recorder->setupRecording(fixedCamera(platform::VideoDimensions{1280, 720}), video);
  failTheWriter(*recorder);
  for (int count = 7; count < 11; ++count) {
    recorder->writeFrame(greyFrame(PixelFormat::nv12, 1280, 720, count, static_cast<std::uint8_t>(20 * count)), count);
  }
  recorder->finishRecording();
  queues->drain();
  EXPECT_TRUE(reports->failures.empty());
  EXPECT_EQ(reports->completions, 1);
  const auto probe = sdk2_test::probeVideo(video);
  ASSERT_TRUE(probe);
  ASSERT_EQ(probe->meanLuma.size(), 3u) << "the frame that found the failure is lost";
  EXPECT_NEAR(probe->meanLuma[0], 160, 3) << "the new file starts with the frame of count 8";
}

TEST_F(RecordingManagerTest, ARecorderGoneBeforeTheFileIsFinishedReportsNothing) {
  recorder->setupRecording(camera, video);
  for (int count = 5; count < 8; ++count) recorder->writeFrame(greyFrame(PixelFormat::nv12, 320, 240, count, 90), count);
  recorder->finishRecording();
  recorder.reset();
  queues->drain();
  EXPECT_EQ(reports->completions, 0);
  EXPECT_TRUE(reports->failures.empty());
  EXPECT_FALSE(std::filesystem::exists(video)) << "the unfinished file is removed";
}

TEST_F(RecordingManagerTest, FinishingWhileTheCameraStillDeliversEndsOnce) {
  recorder->setupRecording(camera, video);
  recorder->writeFrame(greyFrame(PixelFormat::nv12, 320, 240, 5, 40), 5);
  std::thread cameraQueue([&] {
    for (int count = 6; count < 40; ++count) recorder->writeFrame(greyFrame(PixelFormat::nv12, 320, 240, count, 40), count);
  });
  std::thread background([&] { recorder->finishRecording(); });
  cameraQueue.join();
  background.join();
  queues->drain();
  EXPECT_EQ(reports->completions, 1);
  EXPECT_TRUE(reports->failures.empty());
  const auto probe = sdk2_test::probeVideo(video);
  ASSERT_TRUE(probe);
  EXPECT_GE(probe->frameTimes.size(), 1u);
  EXPECT_EQ(probe->frameTimes.size(), probe->meanLuma.size()) << "every frame written is whole";
}

}  // namespace
}  // namespace vantelle
