#include "frame_source.h"

#include <cmath>
#include <string>
#include <variant>

#include <opencv2/imgproc.hpp>

#include "platform/media/PixelConversion.h"
#include "platform/media/RecordingReader.h"

namespace flow_replay {

namespace fs = std::filesystem;

namespace {

// The sensor's landscape NV12 frame of an NV12 buffer, turning an upright one counter-clockwise,
// written straight into the frame's bytes: a video is decoded to NV12 and never passes through
// colour images.
SourceFrame sensorFrame(const platform::SampleBuffer& buffer, int64_t timestamp) {
  const bool upright = buffer.height > buffer.width;
  SourceFrame frame;
  frame.width = upright ? buffer.height : buffer.width;
  frame.height = upright ? buffer.width : buffer.height;
  frame.timestamp = timestamp;
  frame.nv12.resize(static_cast<size_t>(frame.width) * frame.height * 3 / 2);
  uint8_t* luma = frame.nv12.data();
  uint8_t* chroma = luma + static_cast<size_t>(frame.width) * frame.height;
  cv::Mat y(frame.height, frame.width, CV_8UC1, luma);
  cv::Mat uv(frame.height / 2, frame.width / 2, CV_8UC2, chroma);
  const cv::Mat from_y(buffer.height, buffer.width, CV_8UC1, buffer.planes[0].data, buffer.planes[0].bytesPerRow);
  const cv::Mat from_uv(buffer.height / 2, buffer.width / 2, CV_8UC2, buffer.planes[1].data,
                        buffer.planes[1].bytesPerRow);
  // Matrices of the right size and type are written in place, into the frame's bytes.
  if (upright) {
    cv::rotate(from_y, y, cv::ROTATE_90_COUNTERCLOCKWISE);
    cv::rotate(from_uv, uv, cv::ROTATE_90_COUNTERCLOCKWISE);
  } else {
    from_y.copyTo(y);
    from_uv.copyTo(uv);
  }
  return frame;
}

// A recording as the platform's recording reader reads and checks it, video decoded to NV12.
class RecordingSource : public FrameSource {
 public:
  explicit RecordingSource(std::unique_ptr<platform::RecordingReader> reader) : reader_(std::move(reader)) {}

  std::optional<SourceFrame> next() override {
    const std::optional<platform::SampleBuffer> frame = reader_->next();
    if (!frame) {
      if (reader_->error()) throw Error(reader_->error()->localizedDescription);
      return std::nullopt;
    }
    const platform::MediaTime time = frame->presentationTimeStamp;
    const int64_t timestamp = std::llround(static_cast<double>(time.value) * 1000.0 / time.timescale);
    if (frame->pixelFormat == platform::PixelFormat::nv12) return sensorFrame(*frame, timestamp);
    return sensorFrame(platform::sampleBufferFrom(platform::bgraImage(*frame), platform::PixelFormat::nv12, {}), timestamp);
  }

 private:
  std::unique_ptr<platform::RecordingReader> reader_;
};

}  // namespace

SourceFrame SourceFrame::copyOf(const cv::Mat& nv12, int64_t timestamp) {
  return {std::vector<uint8_t>(nv12.datastart, nv12.dataend), nv12.cols, nv12.rows * 2 / 3, timestamp};
}

std::unique_ptr<FrameSource> openRecording(const fs::path& path) {
  if (!fs::exists(path)) throw Error("no recording at " + path.string());
  auto opened = platform::RecordingReader::open(path, platform::PixelFormat::nv12);
  if (auto* error = std::get_if<platform::Error>(&opened)) throw Error(error->localizedDescription);
  return std::make_unique<RecordingSource>(std::get<std::unique_ptr<platform::RecordingReader>>(std::move(opened)));
}

}  // namespace flow_replay
