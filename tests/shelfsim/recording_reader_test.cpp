// Recording folders read back: what a written one gives, and every broken one refused with the
// file and the fault named.
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <iterator>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "shelfsim/error.h"
#include "shelfsim/recording.h"
#include "shelfsim/recording_reader.h"
#include "small_world.h"

namespace shelfsim {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const Simulation& simulation() {
  static const Simulation instance(testing::smallShelf(), testing::smallCamera(),
                                   presetPath(PathKind::PanRight, 1400, 900, testing::smallCamera(), 0.2, 5), 4, 5);
  return instance;
}

fs::path scratch(const std::string& name) {
  const fs::path folder = fs::path(::testing::TempDir()) / "shelfsim_reader" / name;
  fs::remove_all(folder);
  return folder;
}

// A recording of the small simulation in `format`, written once per format.
const fs::path& written(RecordingFormat format) {
  static std::map<RecordingFormat, fs::path> folders;
  if (!folders.contains(format)) {
    const fs::path folder = scratch(std::string(recordingFormatName(format)));
    writeRecording(simulation(), folder, format);
    folders[format] = folder;
  }
  return folders[format];
}

std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeText(const fs::path& file, const std::string& text) { std::ofstream(file, std::ios::binary) << text; }

TEST(ReadRecording, GivesWhatWasWritten) {
  for (const RecordingFormat format : {RecordingFormat::Png, RecordingFormat::Nv12, RecordingFormat::Mp4}) {
    SCOPED_TRACE(recordingFormatName(format));
    const Recording recording = readRecording(written(format));
    EXPECT_EQ(recording.format, format);
    EXPECT_EQ(recording.camera.width, 360);
    EXPECT_EQ(recording.camera.height, 640);
    EXPECT_EQ(recording.camera.fps, 30.0);
    ASSERT_EQ(recording.frames.size(), 4u);
    for (int i = 0; i < 4; ++i) {
      EXPECT_EQ(recording.frames[i].index, i);
      EXPECT_EQ(recording.frames[i].t_s, simulation().frame(i).t_s);
      EXPECT_EQ(recording.frames[i].file, frameFileName(format, i));
    }
    ASSERT_EQ(recording.motion.size(), static_cast<size_t>(simulation().motionSampleCount()));
    EXPECT_EQ(recording.motion.back().attitude, simulation().motion().back().attitude);
    if (format == RecordingFormat::Mp4) {
      EXPECT_TRUE(fs::exists(recording.video()));
      continue;
    }
    cv::Mat image;
    readFrame(recording, recording.frames[2], image);
    const Frame truth = simulation().frame(2);
    const cv::Mat expected = format == RecordingFormat::Png ? simulation().render(truth) : simulation().renderNv12(truth);
    EXPECT_EQ(cv::norm(image, expected, cv::NORM_INF), 0.0);
  }
}

// The text of the error reading `folder` gives, or "" when it reads.
std::string refusal(const fs::path& folder) {
  try {
    const Recording recording = readRecording(folder);
    cv::Mat image;
    for (const RecordedFrame& frame : recording.frames) readFrame(recording, frame, image);
  } catch (const Error& e) {
    return e.what();
  }
  return "";
}

TEST(ReadRecording, RefusesBrokenRecordingsSayingWhy) {
  const auto truth = [](std::function<void(json&)> change) {
    return [change](const fs::path& folder) {
      json j = json::parse(readText(folder / "truth.json"));
      change(j);
      writeText(folder / "truth.json", j.dump());
    };
  };
  const auto motion = [](std::string text) {
    return [text](const fs::path& folder) { writeText(folder / "motion.csv", text); };
  };
  const std::string header = readText(written(RecordingFormat::Nv12) / "motion.csv").substr(0, 200);
  const std::string header_line = header.substr(0, header.find('\n') + 1);
  const std::string sample = ",0,-1,0,0,0,0,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0\n";
  const struct {
    const char* what;
    std::function<void(const fs::path&)> spoil;
    std::string reason;  // part of the error text
  } cases[] = {
      {"no truth.json", [](const fs::path& f) { fs::remove(f / "truth.json"); }, "cannot read"},
      {"not JSON", [](const fs::path& f) { writeText(f / "truth.json", "{\"format\": "); }, "truth.json"},
      {"another version", truth([](json& j) { j["version"] = 2; }), "no shelfsim recording of version 1"},
      {"a width beyond any int", truth([](json& j) { j["camera"]["width"] = 1e30; }), "no even whole number"},
      {"a fractional width", truth([](json& j) { j["camera"]["width"] = 360.5; }), "no even whole number"},
      {"an odd height", truth([](json& j) { j["camera"]["height"] = 641; }), "no even whole number"},
      {"a height whose NV12 rows overflow an int", truth([](json& j) { j["camera"]["height"] = 2147483646; }),
       "no even whole number"},
      {"an NV12 size other than the camera's", truth([](json& j) { j["nv12"]["width"] = 320; }), "nv12 size"},
      {"no frame rate", truth([](json& j) { j["camera"]["fps"] = 0; }), "fps is not positive"},
      {"an unknown format", truth([](json& j) { j["frames_format"] = "tiff"; }), "unknown frames_format"},
      {"no frames", truth([](json& j) { j["frames"] = json::array(); }), "lists no frames"},
      {"a time that goes back", truth([](json& j) { j["frames"][2]["t_s"] = 0.0; }), "does not follow"},
      {"a time that is no number", truth([](json& j) { j["frames"][1]["t_s"] = "NaN"; }), "no finite number"},
      {"a file outside the folder", truth([](json& j) { j["frames"][1]["file"] = "../../secret"; }),
       "is not \"frames/000001.nv12\""},
      {"an empty motion.csv", motion(""), "holds no motion samples"},
      {"motion.csv without samples", motion(header_line), "holds no motion samples"},
      {"a NaN time in motion.csv", motion(header_line + "0" + sample + "nan" + sample), "no finite number"},
      {"motion times that go back", motion(header_line + "0.5" + sample + "0.25" + sample), "does not rise"},
      {"a short motion line", motion(header_line + "0,1,2\n"), "columns"},
      {"an NV12 file one byte too long",
       [](const fs::path& f) { std::ofstream(f / "frames/000002.nv12", std::ios::binary | std::ios::app) << 'x'; },
       "bytes, not the"},
      {"an NV12 file cut short", [](const fs::path& f) { fs::resize_file(f / "frames/000003.nv12", 100); },
       "holds 100 bytes"},
  };
  for (const auto& c : cases) {
    const fs::path folder = scratch("broken");
    fs::copy(written(RecordingFormat::Nv12), folder, fs::copy_options::recursive);
    c.spoil(folder);
    const std::string error = refusal(folder);
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": \"" << error << "\"";
  }
}

}  // namespace
}  // namespace shelfsim
