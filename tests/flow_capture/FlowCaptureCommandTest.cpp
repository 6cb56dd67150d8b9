// The flow_capture command: a short shelfsim recording in, the published phases and the submit text out.
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <variant>
#include <vector>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cameras/Recordings.h"
#include "foundation/TempFolder.h"
#include "platform/media/RecordingReader.h"

namespace vantelle {
namespace {

namespace fs = std::filesystem;

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Runs the command with `arguments` in a home folder of its own (`home`, without XDG folders, as a
// user's shell starts it when given), its output in `output` or discarded; its exit status.
int run(const std::string& arguments, const fs::path& home = {}, const fs::path& output = "/dev/null") {
  const std::string environment =
      home.empty() ? "" : "env -u XDG_CACHE_HOME -u XDG_DATA_HOME -u XDG_CONFIG_HOME HOME=" + quoted(home) + " ";
  const int status = std::system(
      (environment + std::string(FLOW_CAPTURE_COMMAND) + " " + arguments + " >" + quoted(output) + " 2>&1").c_str());
  return WEXITSTATUS(status);
}

// The frames of the video at `file`; -1 when it cannot be read to its end.
int framesIn(const fs::path& file) {
  auto opened = platform::RecordingReader::open(file);
  if (!std::holds_alternative<std::unique_ptr<platform::RecordingReader>>(opened)) return -1;
  auto& reader = *std::get<std::unique_ptr<platform::RecordingReader>>(opened);
  int frames = 0;
  while (reader.next()) ++frames;
  return reader.error() ? -1 : frames;
}

TEST(FlowCaptureCommand, CapturesARecordingToItsSubmitText) {
  const platform::test::TempFolder temp;
  shelfsim::SimulationSpec spec;
  spec.camera = {360, 640, 15.0, 0.0};
  spec.frames = 45;
  spec.scene = {1400.0, 1600.0, 2.0};
  const auto recording = test::writeRecording(shelfsim::Simulation(spec), temp.path(), shelfsim::RecordingFormat::Nv12);
  const fs::path out = temp / "out";
  const fs::path home = temp / "home";
  fs::create_directories(home);
  ASSERT_EQ(run("--recording " + quoted(recording) + " --out " + quoted(out), home, temp / "capture.txt"), 0)
      << platform::test::readText(temp / "capture.txt");
  // Settings and caches go below the output folder, nothing into the user's home.
  EXPECT_EQ(platform::test::folderEntries(home), std::vector<std::string>{});
  EXPECT_FALSE(platform::test::folderEntries(out / "data" / "config").empty());
  const auto summary = nlohmann::json::parse(platform::test::readText(out / "summary.json"));
  EXPECT_EQ(summary["phases"], nlohmann::json({"PREVIEW", "RECORDING", "STITCHING", "VIEW_RESULTS"}));
  const auto info = nlohmann::json::parse(summary["stitchingInfo"].get<std::string>());
  EXPECT_EQ(info["stitchingInfoVersion"], 3);
  EXPECT_EQ(info["info"]["homography"].size(), 9u);
  EXPECT_TRUE(fs::exists(summary["panorama"].get<std::string>()));
  // The replay keeps pace with the capture, so however busy the machine, the whole walk is filmed
  // (after a lead-in at its first view, and before a moment at its last).
  EXPECT_GE(framesIn(summary["video"].get<std::string>()), spec.frames + 2);
  EXPECT_GE(summary["keyframes"].get<int>(), 2);

  EXPECT_EQ(run("--recording " + quoted(recording) + " --out " + quoted(out)), 1) << "an output folder in use";
  EXPECT_EQ(run("--recording " + quoted(recording)), 2);
  EXPECT_EQ(run("--recording " + quoted(recording) + " --out " + quoted(temp / "o") + " --min-keyframes x"), 2);
  EXPECT_EQ(run("--recording " + quoted(temp / "none") + " --out " + quoted(temp / "o")), 1);
}

TEST(FlowCaptureCommand, HelpPrintsTheUsage) {
  const platform::test::TempFolder temp;
  for (const char* flag : {"--help", "-h"}) {
    ASSERT_EQ(run(flag, temp / "home", temp / "usage.txt"), 0) << flag;
    EXPECT_EQ(platform::test::readText(temp / "usage.txt").rfind("usage: flow_capture", 0), 0u) << flag;
  }
  EXPECT_EQ(run("--out", temp / "home", temp / "usage.txt"), 2);
  EXPECT_NE(platform::test::readText(temp / "usage.txt").find("--out needs a value"), std::string::npos);
}

// A recording the replay tools' reader refuses ends the capture with status 1 before anything is
// captured: frames that change size, times that go back, an NV12 file longer than its frame.
TEST(FlowCaptureCommand, RefusesBrokenRecordings) {
  const platform::test::TempFolder temp;
  const auto recording = test::writeRecording(test::smallPan(6), temp.path(), shelfsim::RecordingFormat::Nv12);
  const auto spoiled = [&](const std::string& name, const std::function<void(const fs::path&)>& spoil) {
    const fs::path folder = temp / name;
    fs::copy(recording, folder, fs::copy_options::recursive);
    spoil(folder);
    return folder;
  };
  const auto truth = [](const fs::path& folder, const std::function<void(nlohmann::json&)>& change) {
    auto j = nlohmann::json::parse(platform::test::readText(folder / "truth.json"));
    change(j);
    platform::test::writeText(folder / "truth.json", j.dump());
  };
  const fs::path cases[] = {
      spoiled("longer", [](const fs::path& f) { std::ofstream(f / "frames/000003.nv12", std::ios::app) << 'x'; }),
      spoiled("backwards", [&](const fs::path& f) { truth(f, [](auto& j) { j["frames"][3]["t_s"] = 0.01; }); }),
      spoiled("object", [&](const fs::path& f) {
        truth(f, [](auto& j) { j["frames"] = nlohmann::json{{"0", j["frames"][0]}}; });
      }),
      spoiled("wraps", [&](const fs::path& f) { truth(f, [](auto& j) { j["camera"]["width"] = 4294967476LL; }); }),
  };
  for (const fs::path& folder : cases) {
    EXPECT_EQ(run("--recording " + quoted(folder) + " --out " + quoted(folder / "out"), temp / "home"), 1)
        << folder.filename();
  }
}

}  // namespace
}  // namespace vantelle
