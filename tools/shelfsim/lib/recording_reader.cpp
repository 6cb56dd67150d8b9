/*
 * Loads a recording folder back into memory and checks it strictly on the way. readRecording
 * parses truth.json, settles the format and camera first because the later checks depend on them,
 * then reads the frame list and the motion samples. Image data is not touched at that stage:
 * readFrame loads one frame at a time, using the size and format already checked. File names found
 * in the JSON are only compared with the expected ones, never followed. The first problem ends the
 * reading with an Error naming the file.
 */
#include "shelfsim/recording_reader.h"

#include <charconv>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

#include <opencv2/imgcodecs.hpp>

#include "json/BoundedJson.h"
#include "shelfsim/error.h"

namespace shelfsim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr int kMaxSide = 16384;             // beyond any camera; keeps every byte count in range
constexpr std::size_t kMotionColumns = 22;  // t_s, 3 x 3 vectors, 9 attitude values, 3 angles

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("cannot read '" + file.string() + "'");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) throw Error("cannot read '" + file.string() + "'");
  return text;
}

// The member `key` of `object`; the reason names `file`.
const json& member(const json& object, const char* key, const fs::path& file) {
  // The const operator[] below may only be used with a key that exists, so this test must come
  // first. The returned reference points into the parsed document and is valid only as long as
  // that lives.
  if (!object.is_object() || !object.contains(key)) throw Error("'" + file.string() + "' has no \"" + key + "\"");
  return object[key];
}

// A whole number written as one (not 720.5, not 1e30), even, from 2 to kMaxSide.
int side(const json& value, const char* what, const fs::path& file) {
  // The type is tested before the value, since get would cut 720.5 down to 720. An unsigned number
  // too large for int64_t turns negative and fails the lower bound.
  if (!value.is_number_integer() || value.get<int64_t>() < 2 || value.get<int64_t>() > kMaxSide ||
      value.get<int64_t>() % 2 != 0) {
    throw Error("'" + file.string() + "': " + what + " " + value.dump() + " is no even whole number from 2 to " +
                std::to_string(kMaxSide));
  }
  return static_cast<int>(value.get<int64_t>());
}

// Whole numbers pass too, so an fps of 30 and one of 30.0 read alike.
double finiteNumber(const json& value, const std::string& what, const fs::path& file) {
  if (!value.is_number() || !std::isfinite(value.get<double>())) {
    throw Error("'" + file.string() + "': " + what + " " + value.dump() + " is no finite number");
  }
  return value.get<double>();
}

std::vector<RecordedFrame> readFrames(const json& list, RecordingFormat format, const fs::path& file) {
  if (!list.is_array() || list.empty()) throw Error("'" + file.string() + "' lists no frames");
  std::vector<RecordedFrame> frames;
  for (const json& entry : list) {
    RecordedFrame frame;
    // The index comes from the position in the list, and the stored one must agree. Gaps, repeats
    // and reordered entries are refused, so frames[i].index is always i.
    frame.index = static_cast<int>(frames.size());
    const std::string where = "frame " + std::to_string(frame.index);
    const json& index = member(entry, "index", file);
    if (!index.is_number_integer() || index.get<int64_t>() != frame.index) {
      throw Error("'" + file.string() + "': " + where + " has index " + index.dump());
    }
    frame.t_s = finiteNumber(member(entry, "t_s", file), where + " time", file);
    // Times must rise strictly; two frames with the same time are refused.
    if (!frames.empty() && !(frame.t_s > frames.back().t_s)) {
      throw Error("'" + file.string() + "': " + where + " time " + std::to_string(frame.t_s) +
                  " does not follow the one before");
    }
    // Only the name the writer gives: a name from the file must not reach outside the folder.
    if (format != RecordingFormat::Mp4) {
      frame.file = frameFileName(format, frame.index);
      const json& name = member(entry, "file", file);
      // A value that is not a string compares unequal, so it needs no type check of its own.
      if (name != frame.file) throw Error("'" + file.string() + "': " + where + " file " + name.dump() + " is not \"" + frame.file + "\"");
    }
    frames.push_back(std::move(frame));
  }
  return frames;
}

std::vector<MotionSample> readMotion(const fs::path& file) {
  const std::string text = readText(file);
  std::vector<MotionSample> samples;
  // The header's text is not checked. A file without a newline skips the loop and ends as one
  // without samples.
  std::size_t line_start = text.find('\n');  // past the header
  for (int line = 2; line_start != std::string::npos && line_start + 1 < text.size(); ++line) {
    const std::size_t line_end = std::min(text.find('\n', line_start + 1), text.size());
    const std::string_view row(text.data() + line_start + 1, line_end - line_start - 1);
    line_start = line_end < text.size() ? line_end : std::string::npos;
    if (row.empty()) continue;
    const std::string where = "'" + file.string() + "' line " + std::to_string(line);
    std::vector<double> values;
    // The <= lets a trailing comma yield a last, empty field, which then fails to parse. In "1,2,"
    // the third field begins at 4, the row's size; in "1,2" begin moves from 2 to 4, past the size
    // of 3, and the loop ends.
    for (std::size_t begin = 0; begin <= row.size();) {
      const std::size_t comma = std::min(row.find(',', begin), row.size());
      double value = 0;
      // The number must fill the whole field: a leading space or a carriage return before the
      // newline is refused. from_chars does accept "inf" and "nan", hence the separate finite
      // test.
      const auto [end, ec] = std::from_chars(row.data() + begin, row.data() + comma, value);
      if (ec != std::errc() || end != row.data() + comma || !std::isfinite(value)) {
        throw Error(where + ": '" + std::string(row.substr(begin, comma - begin)) + "' is no finite number");
      }
      values.push_back(value);
      begin = comma + 1;
    }
    // Must come before values is indexed below, where positions up to 21 are read.
    if (values.size() != kMotionColumns) {
      throw Error(where + ": " + std::to_string(values.size()) + " columns, not " + std::to_string(kMotionColumns));
    }
    if (!samples.empty() && !(values[0] > samples.back().t_s)) throw Error(where + ": the time does not rise");
    MotionSample& s = samples.emplace_back();
    s.t_s = values[0];
    s.gravity_g = {values[1], values[2], values[3]};
    s.user_acceleration_g = {values[4], values[5], values[6]};
    s.rotation_rate = {values[7], values[8], values[9]};
    // Columns 10 to 18 hold the attitude row by row, as motionCsv writes it.
    for (int i = 0; i < 9; ++i) s.attitude.val[i] = values[10 + i];
    s.yaw = values[19];
    s.pitch = values[20];
    s.roll = values[21];
  }
  if (samples.empty()) throw Error("'" + file.string() + "' holds no motion samples");
  return samples;
}

}  // namespace

// Gives the path whatever the format, but writeRecording creates this file only for MP4.
fs::path Recording::video() const { return folder / "video.mp4"; }

Recording readRecording(const fs::path& folder) {
  const fs::path file = folder / "truth.json";
  const bounded_json::Parsed parsed = bounded_json::parse(readText(file));
  if (!parsed.value) throw Error("'" + file.string() + "': " + parsed.error);
  // A reference into parsed, which must stay alive until the function returns.
  const json& truth = *parsed.value;
  // value() throws its own exception on anything but an object, so that test comes first. A
  // missing key yields null, which equals neither constant.
  if (!truth.is_object() || truth.value("format", json()) != "shelfsim-recording" ||
      truth.value("version", json()) != 1) {
    throw Error("'" + file.string() + "' is no shelfsim recording of version 1");
  }
  Recording recording;
  recording.folder = folder;
  const json& format = member(truth, "frames_format", file);
  // The type test keeps a number or null from throwing the JSON library's exception; it ends in
  // the Error below instead.
  const std::optional<RecordingFormat> parsed_format =
      format.is_string() ? parseRecordingFormat(format.get<std::string>()) : std::nullopt;
  if (!parsed_format) throw Error("'" + file.string() + "': unknown frames_format " + format.dump());
  recording.format = *parsed_format;

  const json& camera = member(truth, "camera", file);
  recording.camera.width = side(member(camera, "width", file), "camera width", file);
  recording.camera.height = side(member(camera, "height", file), "camera height", file);
  recording.camera.fps = finiteNumber(member(camera, "fps", file), "camera fps", file);
  if (!(recording.camera.fps > 0)) throw Error("'" + file.string() + "': camera fps is not positive");
  if (recording.format == RecordingFormat::Nv12) {
    // The landscape buffer: the upright frame turned.
    const json& nv12 = member(truth, "nv12", file);
    // A 1080 x 1920 camera needs an nv12 entry of 1920 x 1080.
    if (side(member(nv12, "width", file), "nv12 width", file) != recording.camera.height ||
        side(member(nv12, "height", file), "nv12 height", file) != recording.camera.width) {
      throw Error("'" + file.string() + "': the nv12 size is not the camera's turned");
    }
  }
  if (recording.format == RecordingFormat::Mp4 && member(truth, "video", file) != "video.mp4") {
    throw Error("'" + file.string() + "': the video is not \"video.mp4\"");
  }
  recording.frames = readFrames(member(truth, "frames", file), recording.format, file);
  if (member(member(truth, "motion", file), "file", file) != "motion.csv") {
    throw Error("'" + file.string() + "': the motion file is not \"motion.csv\"");
  }
  recording.motion = readMotion(folder / "motion.csv");
  return recording;
}

// Leaves an upright BGR image for PNG, but the landscape single-channel buffer as stored for NV12;
// the caller has to tell them apart by recording.format.
void readFrame(const Recording& recording, const RecordedFrame& frame, cv::Mat& image) {
  const fs::path file = recording.folder / frame.file;
  const cv::Size upright(recording.camera.width, recording.camera.height);
  if (recording.format == RecordingFormat::Png) {
    // imread reports failure with an empty image. Its size of 0 x 0 never equals the camera's,
    // whose sides are at least 2, so one comparison covers both cases.
    const cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (bgr.size() != upright) {
      throw Error("cannot read '" + file.string() + "' as a " + std::to_string(upright.width) + " x " +
                  std::to_string(upright.height) + " image");
    }
    image = bgr;
    return;
  }
  if (recording.format != RecordingFormat::Nv12) throw Error("the frames of an MP4 recording are in its video");
  // Full-size brightness rows are followed by half as many rows of colour, so 1080 rows become
  // 1620. The width is even, so the division is exact, and at the largest sides the area is
  // 402653184, which still fits an int.
  const cv::Size nv12(upright.height, upright.width * 3 / 2);
  std::error_code ec;
  const std::uintmax_t bytes = fs::file_size(file, ec);
  // The exact size is required before anything is read, so a file that is too long is refused as
  // well as one cut short.
  if (ec || bytes != static_cast<std::uintmax_t>(nv12.area())) {
    throw Error("'" + file.string() + "' holds " + (ec ? std::string("nothing readable") : std::to_string(bytes) + " bytes") +
                ", not the " + std::to_string(nv12.area()) + " of a " + std::to_string(upright.height) + " x " +
                std::to_string(upright.width) + " NV12 frame");
  }
  // create keeps the existing buffer when size and type already match. Passing the same Mat for
  // each frame saves the allocation, but other Mats sharing that buffer see it overwritten.
  image.create(nv12, CV_8UC1);
  std::ifstream in(file, std::ios::binary);
  if (!in.read(reinterpret_cast<char*>(image.data), static_cast<std::streamsize>(image.total()))) {
    throw Error("cannot read '" + file.string() + "'");
  }
}

}  // namespace shelfsim
