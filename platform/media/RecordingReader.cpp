#include "platform/media/RecordingReader.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "common/json/BoundedJson.h"
#include "platform/dispatch/Clock.h"
#include "platform/media/PixelConversion.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

Error readerError(std::string text) { return Error{"RecordingReader", -1, std::move(text)}; }

// Recording times in microseconds: exact for shelfsim's frame times, and MP4 files keep their own.
constexpr std::int32_t kMicroseconds = 1'000'000;

std::string quoted(const fs::path& file) { return "'" + file.string() + "'"; }

// A truth.json that is not what the recording writer leaves: the file, the place and the fault.
struct Refusal {
  std::string text;
};

// Reads the values of one truth.json, refusing (by throwing Refusal) what the writer never leaves.
class Truth {
 public:
  explicit Truth(fs::path file) : file_(std::move(file)) {}

  [[noreturn]] void refuse(const std::string& what) const { throw Refusal{quoted(file_) + ": " + what}; }

  // The member `key` of `object` (found at `where`).
  const json& member(const json& object, const char* key, const std::string& where) const {
    if (!object.is_object() || !object.contains(key)) refuse(where + " has no \"" + key + "\"");
    return object[key];
  }

  // A frame side: a whole number written as one (not 720.5, not 1e10), even, from 2 to kLargestFrameSide.
  int side(const json& value, const std::string& where) const {
    if (!value.is_number_integer() || value.get<std::int64_t>() < 2 || value.get<std::int64_t>() > kLargestFrameSide ||
        value.get<std::int64_t>() % 2 != 0) {
      refuse(where + " " + value.dump() + " is no even whole number from 2 to " + std::to_string(kLargestFrameSide));
    }
    return static_cast<int>(value.get<std::int64_t>());
  }

  // A time in seconds the clocks can hold.
  double time(const json& value, const std::string& where) const {
    if (!value.is_number() || !isPlayableTime(value.get<double>())) {
      refuse(where + " " + value.dump() + " is no time within " + std::to_string(std::llround(kLongestPlayableTime)) +
             " s of zero");
    }
    return value.get<double>();
  }

 private:
  fs::path file_;
};

// The name the recording writer gives frame `index` of `format` ("frames/000012.png").
std::string frameFileName(const std::string& format, std::size_t index) {
  std::string number = std::to_string(index);
  if (number.size() < 6) number.insert(0, 6 - number.size(), '0');
  return "frames/" + number + "." + format;
}

// The width and height a PNG file declares in its header; none for a file that is no PNG. Read before
// decoding, so that a picture claiming a huge size is refused before anything is allocated for it.
std::optional<std::array<std::uint32_t, 2>> pngSize(const fs::path& file) {
  constexpr unsigned char kSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  std::array<unsigned char, 24> header{};
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(header.data()), header.size())) return std::nullopt;
  if (!std::equal(std::begin(kSignature), std::end(kSignature), header.begin())) return std::nullopt;
  const auto bigEndian = [&](std::size_t at) {
    return std::uint32_t{header[at]} << 24 | std::uint32_t{header[at + 1]} << 16 | std::uint32_t{header[at + 2]} << 8 |
           std::uint32_t{header[at + 3]};
  };
  return std::array{bigEndian(16), bigEndian(20)};
}

std::string sizeText(int width, int height) { return std::to_string(width) + " x " + std::to_string(height); }

}  // namespace

std::variant<std::unique_ptr<RecordingReader>, Error> RecordingReader::open(const fs::path& path,
                                                                           PixelFormat videoFormat) {
  std::unique_ptr<RecordingReader> reader(new RecordingReader);
  reader->videoFormat_ = videoFormat;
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
  const fs::path file = folder / "truth.json";
  std::ifstream in(file, std::ios::binary);
  if (!in) return readerError("cannot read " + quoted(file));
  const auto parsed = bounded_json::parse(in);
  if (!parsed.value) return readerError(quoted(file) + ": " + parsed.error);
  const json& truth = *parsed.value;
  const Truth read(file);
  try {
    if (!truth.is_object() || truth.value("format", json()) != "shelfsim-recording" || truth.value("version", json()) != 1) {
      read.refuse("no shelfsim recording of version 1");
    }
    const json& format = read.member(truth, "frames_format", "the recording");
    if (format != "png" && format != "nv12" && format != "mp4") read.refuse("unknown frames_format " + format.dump());
    format_ = format.get<std::string>();

    const json& camera = read.member(truth, "camera", "the recording");
    const int cameraWidth = read.side(read.member(camera, "width", "camera"), "camera width");
    const int cameraHeight = read.side(read.member(camera, "height", "camera"), "camera height");
    const json& fps = read.member(camera, "fps", "camera");
    if (!fps.is_number() || !(fps.get<double>() > 0) || !std::isfinite(fps.get<double>())) {
      read.refuse("camera fps " + fps.dump() + " is no positive number");
    }
    width_ = cameraWidth;
    height_ = cameraHeight;
    if (format_ == "nv12") {
      // The landscape buffer: the upright frame turned.
      const json& nv12 = read.member(truth, "nv12", "the recording");
      width_ = read.side(read.member(nv12, "width", "nv12"), "nv12 width");
      height_ = read.side(read.member(nv12, "height", "nv12"), "nv12 height");
      if (width_ != cameraHeight || height_ != cameraWidth) read.refuse("the nv12 size is not the camera's turned");
    }

    const json& frames = read.member(truth, "frames", "the recording");
    if (!frames.is_array() || frames.empty()) read.refuse("lists no frames");
    for (std::size_t i = 0; i < frames.size(); ++i) {
      const json& frame = frames[i];
      const std::string where = "frames[" + std::to_string(i) + "]";
      const json& index = read.member(frame, "index", where);
      if (!index.is_number_unsigned() || index.get<std::uint64_t>() != i) read.refuse(where + " has index " + index.dump());
      const double seconds = read.time(read.member(frame, "t_s", where), where + ".t_s");
      const MediaTime time{std::llround(seconds * kMicroseconds), kMicroseconds};
      if (!times_.empty() && time.value <= times_.back().value) {
        read.refuse(where + ".t_s " + frame["t_s"].dump() + " does not follow the time before");
      }
      times_.push_back(time);
      if (format_ == "mp4") continue;
      // Only the name the writer gives: a name from the file must not reach outside the folder.
      files_.push_back(frameFileName(format_, i));
      const json& name = read.member(frame, "file", where);
      if (name != files_.back()) read.refuse(where + ".file " + name.dump() + " is not \"" + files_.back() + "\"");
    }

    if (format_ == "mp4") {
      if (read.member(truth, "video", "the recording") != "video.mp4") read.refuse("the video is not \"video.mp4\"");
      auto opened = VideoFileReader::open(folder / "video.mp4");
      if (auto* error = std::get_if<Error>(&opened)) return readerError(error->localizedDescription);
      video_ = std::get<std::unique_ptr<VideoFileReader>>(std::move(opened));
    }
  } catch (const Refusal& refusal) {
    return readerError(refusal.text);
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
  if (!folder_.empty()) {
    if (index_ < times_.size()) return readListed(index_++);
    if (video_ && video_->next(videoFormat_)) return fail(quoted(folder_ / "video.mp4") + " holds more frames than listed");
    if (video_ && video_->error()) return fail(video_->error()->localizedDescription);
    return std::nullopt;
  }
  auto frame = video_->next(videoFormat_);
  if (!frame) {
    if (video_->error()) return fail(video_->error()->localizedDescription);
    return std::nullopt;
  }
  const MediaTime time = frame->presentationTimeStamp;
  if (!time.isValid() || !isPlayableTime(static_cast<double>(time.value) / time.timescale)) {
    return fail("a frame time of the video is beyond " + std::to_string(std::llround(kLongestPlayableTime)) + " s");
  }
  if (index_++ == 0) {
    width_ = frame->width;
    height_ = frame->height;
  } else if (frame->width != width_ || frame->height != height_) {
    return fail("the video's frames change size from " + sizeText(width_, height_) + " to " +
                sizeText(frame->width, frame->height));
  }
  return frame;
}

std::optional<SampleBuffer> RecordingReader::readListed(std::size_t i) {
  const std::string where = "frame " + std::to_string(i);
  if (video_) {
    auto frame = video_->next(videoFormat_);
    if (!frame) {
      if (video_->error()) return fail(video_->error()->localizedDescription);
      return fail(quoted(folder_ / "video.mp4") + " ends before " + where);
    }
    if (frame->width != width_ || frame->height != height_) {
      return fail(quoted(folder_ / "video.mp4") + ": " + where + " is " + sizeText(frame->width, frame->height) +
                  ", not the camera's " + sizeText(width_, height_));
    }
    frame->presentationTimeStamp = times_[i];
    return frame;
  }
  const fs::path file = folder_ / files_[i];
  if (format_ == "png") {
    const auto declared = pngSize(file);
    if (!declared) return fail("cannot read " + quoted(file) + " as a PNG picture");
    if ((*declared)[0] != static_cast<std::uint32_t>(width_) || (*declared)[1] != static_cast<std::uint32_t>(height_)) {
      return fail(quoted(file) + " is " + std::to_string((*declared)[0]) + " x " + std::to_string((*declared)[1]) +
                  ", not the camera's " + sizeText(width_, height_));
    }
    const cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (bgr.cols != width_ || bgr.rows != height_) return fail("cannot read " + quoted(file));
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return sampleBufferFrom(bgra, PixelFormat::bgra, times_[i]);
  }
  // Sides of at most kLargestFrameSide: the byte counts are far inside every type used here.
  const std::uintmax_t expected = static_cast<std::uintmax_t>(width_) * height_ * 3 / 2;
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(file, ec);
  if (ec || bytes != expected) {
    return fail(quoted(file) + " holds " + (ec ? std::string("nothing readable") : std::to_string(bytes) + " bytes") +
                ", not the " + std::to_string(expected) + " of a " + sizeText(width_, height_) + " NV12 frame");
  }
  SampleBuffer frame = makeSampleBuffer(PixelFormat::nv12, width_, height_, times_[i]);
  std::ifstream in(file, std::ios::binary);
  const int rows[] = {height_, height_ / 2};
  for (int plane = 0; plane < 2; ++plane) {
    for (int row = 0; row < rows[plane]; ++row) {
      char* bytes = reinterpret_cast<char*>(frame.planes[plane].data + frame.planes[plane].bytesPerRow * row);
      if (!in.read(bytes, width_)) return fail("cannot read " + quoted(file));
    }
  }
  return frame;
}

}  // namespace platform
