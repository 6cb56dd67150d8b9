/*
 * Makes the input the review tests read: flat coloured JPEGs whose colour tells which file a
 * picture came from, and one MP4 that the real `RecordingManager` encodes from synthetic frames
 * and a fake camera. `writeCapture` writes pictures into the caller's folder and just notes the
 * video's path, while `recordedVideo` encodes once and hands the same file to later callers. A
 * failed write or recording throws, so a test stops in its setup instead of running on incomplete
 * files.
 */
#include "ReviewFiles.h"

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

extern "C" {
#include <libavutil/log.h>
}

#include "Tools/RecordingManager.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "foundation/TempFolder.h"

namespace review_test {
namespace {

namespace fs = std::filesystem;

// OpenCV keeps colour channels in the order blue, green, red.
cv::Scalar bgr(const QColor& color) { return {double(color.blue()), double(color.green()), double(color.red())}; }

void writeJpeg(const fs::path& file, cv::Size size, const QColor& color, const std::string& text) {
  cv::Mat image(size, CV_8UC3, bgr(color));
  if (!text.empty()) {
    // In the upper quarter, clear of the middle that tests look at.
    const double scale = size.height / 200.0;
    // The origin is the text's lower left corner: a 360 x 640 keyframe gets it at (22, 160) with
    // scale 3.2 and thickness 6.
    cv::putText(image, text, {size.width / 16, size.height / 4}, cv::FONT_HERSHEY_SIMPLEX, scale,
                cv::Scalar(255, 255, 255), std::max(1, static_cast<int>(scale * 2)));
  }
  if (!cv::imwrite(file.string(), image)) throw std::runtime_error("cannot write " + file.string());
}

class Outcome final : public vantelle::RecordingManagerDelegate {
 public:
  bool done = false;
  void recordingDidComplete() override { done = true; }
  void recordingDidFail(const platform::Error& error) override {
    throw std::runtime_error("recording failed: " + error.localizedDescription);
  }
};

// Landscape NV12; the quarter that turns into the upright top-left one (a quarter turn clockwise)
// is the bottom-left one.
platform::SampleBuffer redQuarterFrame(int width, int height, int count) {
  // Timestamps count 600ths of a second, so a step of 20 is 1/30 s and frame 30 falls on 1 s.
  auto frame = platform::makeSampleBuffer(platform::PixelFormat::nv12, width, height, {count * 20, 600});
  auto& luma = frame.planes[0];
  auto& chroma = frame.planes[1];
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const bool red = x < width / 2 && y >= height / 2;
      luma.data[y * luma.bytesPerRow + x] = red ? 81 : 29;
    }
  }
  for (int y = 0; y < height / 2; ++y) {
    for (int x = 0; x < width / 2; ++x) {
      // Chroma has half the resolution both ways, so the bounds halve too: 160 and 90 against 320
      // and 180 for luma in a 640 x 360 frame. Cb and Cr alternate, hence `2 * x`.
      const bool red = x < width / 4 && y >= height / 4;
      chroma.data[y * chroma.bytesPerRow + 2 * x] = red ? 90 : 255;      // Cb
      chroma.data[y * chroma.bytesPerRow + 2 * x + 1] = red ? 240 : 107;  // Cr
    }
  }
  return frame;
}

}  // namespace

// 29 shares no factor with 360, so hues repeat only after 360 keyframes; index 7 gives 203, and
// its reduced copy (203 + 180) % 360 = 23.
QColor keyframeColor(int index) { return QColor::fromHsv((index * 29) % 360, 200, 200); }
QColor reducedColor(int index) { return QColor::fromHsv((index * 29 + 180) % 360, 120, 120); }
QColor panoramaColor() { return {40, 160, 90}; }

vantelle::FlowReviewCapture writeCapture(const fs::path& folder, int keyframes, std::optional<fs::path> video) {
  vantelle::FlowReviewCapture capture;
  fs::create_directories(folder);
  for (int i = 0; i < keyframes; ++i) {
    const std::string number = std::to_string(i + 1);
    capture.takeImages.push_back((folder / ("keyframe_" + number + ".jpg")).string());
    writeJpeg(capture.takeImages.back(), {360, 640}, keyframeColor(i), "#" + number);
    capture.compressedImages.push_back((folder / ("keyframe_" + number + "_small.jpg")).string());
    writeJpeg(capture.compressedImages.back(), {90, 160}, reducedColor(i), "");
  }
  capture.panoramaPath = (folder / "panorama.jpg").string();
  writeJpeg(capture.panoramaPath, {1600, 400}, panoramaColor(), "panorama");
  capture.videoURL = std::move(video);
  return capture;
}

const fs::path& recordedVideo() {
  // Static, so the folder and the file last until the process ends. If the initialiser of `file`
  // throws, the next call tries again.
  static const platform::test::TempFolder folder;
  static const fs::path file = [] {
    av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are not wanted in the test output
    // The recorder reports on the main queue and finishes on a global one: both are stepped here.
    auto queue = std::make_shared<platform::ManualExecutor>();
    const platform::ScopedMainExecutor main(queue);
    const platform::ScopedQueueProvider queues(std::make_shared<platform::ManualQueueProvider>(queue));
    platform::CaptureDeviceDescription description;
    description.formats = {{platform::VideoDimensions{640, 360}, {{1, 30}}}};
    const auto camera = std::make_shared<platform::FakeCaptureDevice>(std::move(description));
    const auto outcome = std::make_shared<Outcome>();
    vantelle::RecordingManager recorder;
    recorder.setDelegate(outcome);
    const fs::path path = folder / "video_recording.mp4";
    recorder.setupRecording(camera, path);
    const int written = 3 * 30;
    // The recorder leaves out `dropFrameCount` frames, so that many extra are sent to end up with
    // 90, which is 3 s.
    for (int count = 0; count < vantelle::RecordingManager::dropFrameCount + written; ++count) {
      recorder.writeFrame(redQuarterFrame(640, 360, count), count);
    }
    recorder.finishRecording();
    queue->drain();
    // Completion is reported through the queue, so `done` is checked after the drain.
    if (!outcome->done) throw std::runtime_error("the recording did not finish");
    return path;
  }();
  return file;
}

}  // namespace review_test
