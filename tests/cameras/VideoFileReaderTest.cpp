/*
 * Checks the video reader against recordings rendered by a simulation, whose frames give the
 * expected times and pixels. A recording is written into a temporary folder, opened, and read
 * frame by frame until next() returns nothing. Opening yields either a reader or an error, and the
 * second test checks that error for paths that hold no video.
 */
#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "cameras/Recordings.h"
#include "foundation/TempFolder.h"
#include "platform/media/VideoFileReader.h"

namespace vantelle {
namespace {

using platform::PixelFormat;
using platform::VideoFileReader;

// Unpacks the result of open(). An error is recorded as a test failure and gives a null pointer;
// ADD_FAILURE does not stop the test, so callers must check the pointer before use.
std::unique_ptr<VideoFileReader> openVideo(const std::filesystem::path& file) {
  auto opened = VideoFileReader::open(file);
  if (auto* error = std::get_if<platform::Error>(&opened)) ADD_FAILURE() << error->localizedDescription;
  return std::get_if<std::unique_ptr<VideoFileReader>>(&opened) ? std::move(std::get<0>(opened)) : nullptr;
}

TEST(VideoFileReader, DecodesEveryFrameOfAShelfsimVideoWithItsTime) {
  const platform::test::TempFolder temp;
  const auto simulation = test::smallPan(12);
  const auto folder = test::writeRecording(simulation, temp.path(), shelfsim::RecordingFormat::Mp4);
  // Reading uses up a reader, so each pixel format gets a new one on the same file.
  for (const PixelFormat format : {PixelFormat::bgra, PixelFormat::nv12}) {
    const auto reader = openVideo(folder / "video.mp4");
    ASSERT_TRUE(reader);
    int count = 0;
    while (const auto frame = reader->next(format)) {
      ASSERT_EQ(frame->pixelFormat, format);
      ASSERT_EQ(frame->width, 180);
      ASSERT_EQ(frame->height, 320);
      // Rows are padded to a multiple of 64 bytes: 180 BGRA pixels need 720 bytes, so a row takes
      // at least 768. That is why the cv::Mat below is given the stride.
      EXPECT_EQ(frame->planes[0].bytesPerRow % 64, 0u);
      const platform::MediaTime time = frame->presentationTimeStamp;
      ASSERT_TRUE(time.isValid());
      EXPECT_NEAR(static_cast<double>(time.value) / time.timescale, simulation.frame(count).t_s, 1e-3) << count;
      if (format == PixelFormat::bgra) {
        const cv::Mat decoded(frame->height, frame->width, CV_8UC4, frame->planes[0].data, frame->planes[0].bytesPerRow);
        const cv::Mat rendered = simulation.renderBgra(simulation.frame(count));
        // The summed difference divided by pixels and by three colour channels is the mean error
        // per channel. It may reach almost 6 of 255, since video compression does not keep exact
        // values.
        EXPECT_LT(cv::norm(decoded, rendered, cv::NORM_L1) / decoded.total() / 3, 6.0) << "frame " << count;
      }
      ++count;
    }
    // next() also ends the loop when decoding fails, so only the absence of an error shows that
    // the end of the file was reached.
    EXPECT_FALSE(reader->error());
    EXPECT_EQ(count, 12);
  }
}

TEST(VideoFileReader, RefusesWhatIsNoVideo) {
  const platform::test::TempFolder temp;
  platform::test::writeText(temp / "notes.mp4", "no video here");
  for (const auto& path : {temp / "missing.mp4", temp / "notes.mp4", temp.path()}) {
    const auto opened = VideoFileReader::open(path);
    const auto* error = std::get_if<platform::Error>(&opened);
    ASSERT_TRUE(error) << path;
    EXPECT_EQ(error->domain, "VideoFileReader");
    EXPECT_NE(error->localizedDescription.find(path.string()), std::string::npos) << error->localizedDescription;
  }
}

}  // namespace
}  // namespace vantelle
