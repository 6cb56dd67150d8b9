#include "frame_source.h"

#include <cmath>
#include <string>
#include <variant>

#include <opencv2/imgproc.hpp>

#include "platform/media/PixelConversion.h"
#include "platform/media/VideoFileReader.h"
#include "shelfsim/error.h"
#include "shelfsim/recording_reader.h"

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

int64_t milliseconds(double seconds) { return std::llround(seconds * 1000.0); }

std::unique_ptr<platform::VideoFileReader> openVideo(const fs::path& file) {
  auto opened = platform::VideoFileReader::open(file);
  if (auto* error = std::get_if<platform::Error>(&opened)) throw Error(error->localizedDescription);
  return std::get<std::unique_ptr<platform::VideoFileReader>>(std::move(opened));
}

// The next frame of a video as NV12; none at its end.
std::optional<platform::SampleBuffer> nextNv12(platform::VideoFileReader& video) {
  std::optional<platform::SampleBuffer> frame = video.next(platform::PixelFormat::nv12);
  if (!frame && video.error()) throw Error(video.error()->localizedDescription);
  return frame;
}

// Any MP4, with its own timestamps.
class VideoSource : public FrameSource {
 public:
  explicit VideoSource(const fs::path& file) : video_(openVideo(file)), file_(file) {}

  std::optional<SourceFrame> next() override {
    std::optional<platform::SampleBuffer> frame = nextNv12(*video_);
    if (!frame) {
      if (frames_ == 0) throw Error(file_.string() + " holds no frame");
      return std::nullopt;
    }
    ++frames_;
    const platform::MediaTime time = frame->presentationTimeStamp;
    return sensorFrame(*frame, std::llround(static_cast<double>(time.value) * 1000.0 / time.timescale));
  }

 private:
  std::unique_ptr<platform::VideoFileReader> video_;
  fs::path file_;
  int frames_ = 0;  // handed out so far
};

// A shelfsim recording folder: frames and times as shelfsim reads them back.
class RecordingSource : public FrameSource {
 public:
  explicit RecordingSource(shelfsim::Recording recording) : recording_(std::move(recording)) {
    if (recording_.format == shelfsim::RecordingFormat::Mp4) video_ = openVideo(recording_.video());
  }

  std::optional<SourceFrame> next() override {
    if (index_ == recording_.frames.size()) {
      if (video_ && nextNv12(*video_)) throw Error(recording_.video().string() + " holds more frames than listed");
      return std::nullopt;
    }
    const shelfsim::RecordedFrame& listed = recording_.frames[index_++];
    const int64_t timestamp = milliseconds(listed.t_s);
    try {
      switch (recording_.format) {
        case shelfsim::RecordingFormat::Mp4: {
          const std::optional<platform::SampleBuffer> frame = nextNv12(*video_);
          if (!frame) throw Error(recording_.video().string() + " ends before frame " + std::to_string(listed.index));
          return sensorFrame(*frame, timestamp);
        }
        case shelfsim::RecordingFormat::Png: {
          cv::Mat bgr, bgra;
          shelfsim::readFrame(recording_, listed, bgr);
          cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
          return sensorFrame(platform::sampleBufferFrom(bgra, platform::PixelFormat::nv12, {}), timestamp);
        }
        case shelfsim::RecordingFormat::Nv12: {
          SourceFrame frame{{}, recording_.camera.height, recording_.camera.width, timestamp};
          frame.nv12.resize(static_cast<size_t>(frame.width) * frame.height * 3 / 2);
          cv::Mat into(frame.height * 3 / 2, frame.width, CV_8UC1, frame.nv12.data());
          shelfsim::readFrame(recording_, listed, into);
          return frame;
        }
      }
    } catch (const shelfsim::Error& e) {
      throw Error(e.what());
    }
    return std::nullopt;
  }

 private:
  shelfsim::Recording recording_;
  std::unique_ptr<platform::VideoFileReader> video_;  // mp4 only
  size_t index_ = 0;                                  // the next listed frame
};

}  // namespace

SourceFrame SourceFrame::copyOf(const cv::Mat& nv12, int64_t timestamp) {
  return {std::vector<uint8_t>(nv12.datastart, nv12.dataend), nv12.cols, nv12.rows * 2 / 3, timestamp};
}

std::unique_ptr<FrameSource> openRecording(const fs::path& path) {
  try {
    if (fs::is_directory(path)) return std::make_unique<RecordingSource>(shelfsim::readRecording(path));
  } catch (const shelfsim::Error& e) {
    throw Error(e.what());
  }
  if (fs::is_regular_file(path)) return std::make_unique<VideoSource>(path);
  throw Error("no recording at " + path.string());
}

}  // namespace flow_replay
