// The flow_capture command: a short shelfsim recording in, the published phases and the submit text out.
#include <cstdlib>
#include <filesystem>

#include <sys/wait.h>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "cameras/Recordings.h"
#include "foundation/TempFolder.h"

namespace vantelle {
namespace {

namespace fs = std::filesystem;

// Runs the command with `arguments`, its output discarded; its exit status.
int run(const std::string& arguments) {
  const int status = std::system((std::string(FLOW_CAPTURE_COMMAND) + " " + arguments + " >/dev/null 2>&1").c_str());
  return WEXITSTATUS(status);
}

std::string quoted(const fs::path& path) { return "'" + path.string() + "'"; }

TEST(FlowCaptureCommand, CapturesARecordingToItsSubmitText) {
  const platform::test::TempFolder temp;
  shelfsim::SimulationSpec spec;
  spec.camera = {360, 640, 15.0, 0.0};
  spec.frames = 45;
  spec.scene = {1400.0, 1600.0, 2.0};
  const auto recording = test::writeRecording(shelfsim::Simulation(spec), temp.path(), shelfsim::RecordingFormat::Nv12);
  const fs::path out = temp / "out";
  ASSERT_EQ(run("--recording " + quoted(recording) + " --out " + quoted(out)), 0);
  const auto summary = nlohmann::json::parse(platform::test::readText(out / "summary.json"));
  EXPECT_EQ(summary["phases"], nlohmann::json({"PREVIEW", "RECORDING", "STITCHING", "VIEW_RESULTS"}));
  const auto info = nlohmann::json::parse(summary["stitchingInfo"].get<std::string>());
  EXPECT_EQ(info["stitchingInfoVersion"], 3);
  EXPECT_EQ(info["info"]["homography"].size(), 9u);
  EXPECT_TRUE(fs::exists(summary["panorama"].get<std::string>()));
  EXPECT_TRUE(fs::exists(summary["video"].get<std::string>()));
  EXPECT_GE(summary["keyframes"].get<int>(), 2);

  EXPECT_EQ(run("--recording " + quoted(recording) + " --out " + quoted(out)), 1) << "an output folder in use";
  EXPECT_EQ(run("--recording " + quoted(recording)), 2);
  EXPECT_EQ(run("--recording " + quoted(recording) + " --out " + quoted(temp / "o") + " --min-keyframes x"), 2);
  EXPECT_EQ(run("--recording " + quoted(temp / "none") + " --out " + quoted(temp / "o")), 1);
}

}  // namespace
}  // namespace vantelle
