#include "frame_source.h"

#include <cmath>
#include <fstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "platform/media/VideoFileReader.h"
#include "shelfsim/nv12.h"

namespace flow_replay {

namespace fs = std::filesystem;

namespace {

// Decodes a video file frame by frame into BGR with its presentation time.
class VideoDecoder {
 public:
  explicit VideoDecoder(const fs::path& file) {
    auto opened = platform::VideoFileReader::open(file);
    if (auto* error = std::get_if<platform::Error>(&opened)) throw Error(error->localizedDescription);
    reader_ = std::get<std::unique_ptr<platform::VideoFileReader>>(std::move(opened));
  }

  // The next frame in BGR and its time in milliseconds; none at the end.
  std::optional<std::pair<cv::Mat, int64_t>> next() {
    const auto frame = reader_->next(platform::PixelFormat::bgra);
    if (!frame) {
      if (reader_->error()) throw Error(reader_->error()->localizedDescription);
      return std::nullopt;
    }
    const cv::Mat bgra(frame->height, frame->width, CV_8UC4, frame->planes[0].data, frame->planes[0].bytesPerRow);
    cv::Mat bgr;
    cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
    const platform::MediaTime time = frame->presentationTimeStamp;
    return std::pair{bgr, std::llround(static_cast<double>(time.value) * 1000.0 / time.timescale)};
  }

 private:
  std::unique_ptr<platform::VideoFileReader> reader_;
};

// Any MP4, with its own timestamps.
class VideoSource : public FrameSource {
 public:
  explicit VideoSource(const fs::path& file) : decoder_(file) {}
  std::optional<SourceFrame> next() override {
    auto decoded = decoder_.next();
    if (!decoded) return std::nullopt;
    return SourceFrame{sensorNv12(decoded->first), decoded->second};
  }

 private:
  VideoDecoder decoder_;
};

// A shelfsim recording folder: frames and times from truth.json.
class RecordingSource : public FrameSource {
 public:
  explicit RecordingSource(const fs::path& folder) : folder_(folder) {
    std::ifstream in(folder / "truth.json");
    if (!in) throw Error("no truth.json in " + folder.string());
    const nlohmann::json truth = nlohmann::json::parse(in, nullptr, false);
    if (truth.is_discarded() || truth.value("format", "") != "shelfsim-recording") {
      throw Error(folder.string() + "/truth.json is no shelfsim recording");
    }
    try {
      format_ = truth.at("frames_format").get<std::string>();
      for (const nlohmann::json& frame : truth.at("frames")) {
        times_.push_back(std::llround(frame.at("t_s").get<double>() * 1000.0));
        files_.push_back(frame.value("file", ""));
      }
      if (format_ == "nv12") nv12_size_ = {truth.at("nv12").at("width").get<int>(), truth.at("nv12").at("height").get<int>()};
      if (format_ == "mp4") video_.emplace(folder / truth.at("video").get<std::string>());
    } catch (const nlohmann::json::exception& e) {
      throw Error(folder.string() + "/truth.json: " + e.what());
    }
  }

  std::optional<SourceFrame> next() override {
    if (index_ >= times_.size()) return std::nullopt;
    const size_t i = index_++;
    if (video_) {
      auto decoded = video_->next();
      if (!decoded) return std::nullopt;
      return SourceFrame{sensorNv12(decoded->first), times_[i]};
    }
    const fs::path file = folder_ / files_[i];
    if (format_ == "png") {
      const cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
      if (bgr.empty()) throw Error("cannot read " + file.string());
      return SourceFrame{sensorNv12(bgr), times_[i]};
    }
    cv::Mat nv12(nv12_size_.height * 3 / 2, nv12_size_.width, CV_8UC1);
    std::ifstream in(file, std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(nv12.data), static_cast<std::streamsize>(nv12.total()))) {
      throw Error("cannot read " + file.string());
    }
    return SourceFrame{nv12, times_[i]};
  }


 private:
  fs::path folder_;                   // the recording
  std::string format_;                // "png", "nv12" or "mp4"
  cv::Size nv12_size_;                // landscape buffer size, nv12 only
  std::optional<VideoDecoder> video_; // mp4 only
  std::vector<int64_t> times_;        // per frame, milliseconds
  std::vector<std::string> files_;    // per frame, png and nv12 only
  size_t index_ = 0;                  // next frame
};

}  // namespace

cv::Mat sensorNv12(const cv::Mat& bgr) {
  if (bgr.rows > bgr.cols) return shelfsim::nv12FromBgr(bgr);
  cv::Mat upright;
  cv::rotate(bgr, upright, cv::ROTATE_90_CLOCKWISE);
  return shelfsim::nv12FromBgr(upright);
}

std::unique_ptr<FrameSource> openRecording(const fs::path& path) {
  if (fs::is_directory(path)) return std::make_unique<RecordingSource>(path);
  if (fs::is_regular_file(path)) return std::make_unique<VideoSource>(path);
  throw Error("no recording at " + path.string());
}

}  // namespace flow_replay
