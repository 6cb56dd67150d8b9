#include "video_replay/recording_reader.h"

#include <charconv>
#include <fstream>
#include <iterator>
#include <sstream>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>

#include "shelfsim/nv12.h"

namespace video_replay {
namespace {

namespace fs = std::filesystem;

constexpr std::size_t kMotionColumns = 22;  // t_s, gravity, acceleration, rotation rate, m11..m33, angles

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw RecordingError("cannot read '" + file.string() + "'");
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

double parseNumber(std::string_view text, const std::string& where) {
  double value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size()) {
    throw RecordingError(where + ": '" + std::string(text) + "' is not a number");
  }
  return value;
}

std::vector<RecordedMotion> parseMotion(const fs::path& file) {
  std::istringstream lines(readText(file));
  std::string line;
  std::getline(lines, line);  // header
  std::vector<RecordedMotion> motion;
  for (int number = 2; std::getline(lines, line); ++number) {
    if (line.empty()) continue;
    const std::string where = fmt::format("{} line {}", file.filename().string(), number);
    std::vector<double> values;
    std::size_t begin = 0;
    while (begin <= line.size()) {
      const std::size_t comma = std::min(line.find(',', begin), line.size());
      values.push_back(parseNumber(std::string_view(line).substr(begin, comma - begin), where));
      begin = comma + 1;
    }
    if (values.size() != kMotionColumns) {
      throw RecordingError(fmt::format("{}: expected {} columns", where, kMotionColumns));
    }
    RecordedMotion& sample = motion.emplace_back();
    sample.t_s = values[0];
    sample.gravity_g = {values[1], values[2], values[3]};
    for (int i = 0; i < 9; ++i) sample.attitude.val[i] = values[10 + i];
  }
  return motion;
}

}  // namespace

Recording readRecording(const fs::path& folder) {
  Recording recording;
  recording.folder = folder;
  nlohmann::json truth;
  try {
    truth = nlohmann::json::parse(readText(folder / "truth.json"));
    if (truth.at("format") != "shelfsim-recording" || truth.at("version") != 1) {
      throw RecordingError("'" + (folder / "truth.json").string() + "' is not a shelfsim recording of version 1");
    }
    const nlohmann::json& camera = truth.at("camera");
    recording.width = camera.at("width").get<int>();
    recording.height = camera.at("height").get<int>();
    recording.fps = camera.at("fps").get<double>();
    recording.format = truth.at("frames_format").get<std::string>();
    if (recording.format == "mp4") {
      throw RecordingError("'" + folder.string() +
                           "' holds video.mp4; replay reads frame files: record with --format png or nv12");
    }
    if (recording.format != "png" && recording.format != "nv12") {
      throw RecordingError("unknown frames_format '" + recording.format + "'");
    }
    for (const nlohmann::json& frame : truth.at("frames")) {
      recording.frames.push_back(
          {frame.at("index").get<int>(), frame.at("t_s").get<double>(), frame.at("file").get<std::string>()});
    }
    recording.motion = parseMotion(folder / truth.at("motion").at("file").get<std::string>());
  } catch (const nlohmann::json::exception& e) {
    throw RecordingError("'" + (folder / "truth.json").string() + "': " + e.what());
  }
  return recording;
}

cv::Mat loadNv12(const Recording& recording, const RecordedFrame& frame) {
  const fs::path file = recording.folder / frame.file;
  if (recording.format == "png") {
    const cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (bgr.cols != recording.width || bgr.rows != recording.height) {
      throw RecordingError(fmt::format("cannot read '{}' as a {} x {} image", file.string(),
                                       recording.width, recording.height));
    }
    return shelfsim::nv12FromBgr(bgr);
  }
  const std::string bytes = readText(file);
  cv::Mat nv12(recording.width * 3 / 2, recording.height, CV_8UC1);
  if (bytes.size() != nv12.total()) {
    throw RecordingError(
        fmt::format("'{}' has {} bytes, expected {}", file.string(), bytes.size(), nv12.total()));
  }
  std::copy(bytes.begin(), bytes.end(), nv12.data);
  return nv12;
}

}  // namespace video_replay
