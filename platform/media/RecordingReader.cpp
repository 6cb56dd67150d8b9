#include "platform/media/RecordingReader.h"

#include <cmath>
#include <fstream>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/json/BoundedJson.h"
#include "platform/media/PixelConversion.h"

namespace platform {
namespace {

namespace fs = std::filesystem;

Error readerError(std::string text) { return Error{"RecordingReader", -1, std::move(text)}; }

// Whether `name`, read from truth.json, names a file inside the recording folder.
bool insideRecording(const fs::path& name) {
  if (name.empty() || name.is_absolute()) return false;
  for (const auto& part : name) {
    if (part == "..") return false;
  }
  return true;
}

// Recording times in microseconds: exact for shelfsim's frame times, and MP4 files keep their own.
constexpr std::int32_t kMicroseconds = 1'000'000;

}  // namespace

std::variant<std::unique_ptr<RecordingReader>, Error> RecordingReader::open(const fs::path& path) {
  std::unique_ptr<RecordingReader> reader(new RecordingReader);
  if (fs::is_directory(path)) {
    if (auto error = reader->openFolder(path)) return *std::move(error);
  } else {
    auto opened = VideoFileReader::open(path);
    if (auto* error = std::get_if<Error>(&opened)) return readerError(error->localizedDescription);
    reader->video_ = std::get<std::unique_ptr<VideoFileReader>>(std::move(opened));
    reader->format_ = "mp4";
  }
  reader->first_ = reader->read();
  if (!reader->first_) return reader->error_ ? *reader->error_ : readerError("no frames in " + path.string());
  return reader;
}

std::optional<Error> RecordingReader::openFolder(const fs::path& folder) {
  folder_ = folder;
  std::ifstream in(folder / "truth.json");
  if (!in) return readerError("no truth.json in " + folder.string());
  const auto parsed = bounded_json::parse(in);
  const auto notARecording = [&] { return readerError(folder.string() + "/truth.json is no shelfsim recording"); };
  if (!parsed.value || !parsed.value->is_object()) return notARecording();
  const nlohmann::json& truth = *parsed.value;
  try {
    if (truth.value("format", "") != "shelfsim-recording") return notARecording();
    format_ = truth.at("frames_format").get<std::string>();
    for (const nlohmann::json& frame : truth.at("frames")) {
      const double seconds = frame.at("t_s").get<double>();
      if (!std::isfinite(seconds)) return readerError(folder.string() + "/truth.json: a frame time is not finite");
      times_.push_back(MediaTime{std::llround(seconds * kMicroseconds), kMicroseconds});
      files_.push_back(frame.value("file", ""));
      if (format_ != "mp4" && !insideRecording(files_.back())) {
        return readerError(folder.string() + "/truth.json: a frame file is not inside the recording");
      }
    }
    if (format_ == "nv12") {
      nv12Width_ = truth.at("nv12").at("width").get<int>();
      nv12Height_ = truth.at("nv12").at("height").get<int>();
      if (nv12Width_ <= 0 || nv12Height_ <= 0 || nv12Width_ % 2 != 0 || nv12Height_ % 2 != 0) {
        return readerError(folder.string() + "/truth.json: the nv12 size is not positive and even");
      }
    } else if (format_ == "mp4") {
      const fs::path name = truth.at("video").get<std::string>();
      if (!insideRecording(name)) {
        return readerError(folder.string() + "/truth.json: the video is not a file of the recording");
      }
      auto opened = VideoFileReader::open(folder / name);
      if (auto* error = std::get_if<Error>(&opened)) return readerError(error->localizedDescription);
      video_ = std::get<std::unique_ptr<VideoFileReader>>(std::move(opened));
    } else if (format_ != "png") {
      return readerError(folder.string() + "/truth.json: unknown frames_format \"" + format_ + "\"");
    }
  } catch (const nlohmann::json::exception& e) {
    return readerError(folder.string() + "/truth.json: " + e.what());
  }
  return std::nullopt;
}

std::optional<std::size_t> RecordingReader::frameCount() const {
  if (folder_.empty()) return std::nullopt;
  return times_.size();
}

std::optional<MediaTime> RecordingReader::lastListedTime() const {
  if (folder_.empty() || times_.empty()) return std::nullopt;
  return times_.back();
}

std::optional<SampleBuffer> RecordingReader::next() {
  if (!firstTaken_) {
    firstTaken_ = true;
    return std::move(first_);
  }
  return read();
}

std::optional<SampleBuffer> RecordingReader::fail(std::string what) {
  error_ = readerError(std::move(what));
  return std::nullopt;
}

std::optional<SampleBuffer> RecordingReader::read() {
  if (error_) return std::nullopt;
  if (folder_.empty()) {
    auto frame = video_->next(PixelFormat::bgra);
    if (!frame && video_->error()) return fail(video_->error()->localizedDescription);
    return frame;
  }
  if (index_ >= times_.size()) return std::nullopt;
  const std::size_t i = index_++;
  if (video_) {
    auto frame = video_->next(PixelFormat::bgra);
    if (!frame) return fail(video_->error() ? video_->error()->localizedDescription : "the video ends before truth.json's frames");
    frame->presentationTimeStamp = times_[i];
    return frame;
  }
  const fs::path file = folder_ / files_[i];
  if (format_ == "png") {
    const cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (bgr.empty()) return fail("cannot read " + file.string());
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return sampleBufferFrom(bgra, PixelFormat::bgra, times_[i]);
  }
  SampleBuffer frame = makeSampleBuffer(PixelFormat::nv12, nv12Width_, nv12Height_, times_[i]);
  std::ifstream in(file, std::ios::binary);
  const int rows[] = {nv12Height_, nv12Height_ / 2};
  for (int plane = 0; plane < 2; ++plane) {
    for (int row = 0; row < rows[plane]; ++row) {
      char* bytes = reinterpret_cast<char*>(frame.planes[plane].data + frame.planes[plane].bytesPerRow * row);
      if (!in.read(bytes, nv12Width_)) return fail("cannot read " + file.string());
    }
  }
  return frame;
}

}  // namespace platform
