// Each capture mode run unattended through the demo host on the default recording, judged by what
// the host received: its callbacks, their order, the files and the panorama against the scene.
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include <QProcess>
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "DemoOptions.h"
#include "e2e/PanoramaCoverage.h"

namespace vantelle::e2e {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

const fs::path kRoot = VANTELLE_E2E_DIR;
const fs::path kRecording = kRoot / "recording";

// The host's calls of VantelleCallback; the rest of the log is reports and notes.
const std::set<std::string> kHostCalls = {"takeSinglePhotoCallback", "delPhotoCallback", "endTakePhotoCallback",
                                          "cancelTakePhotoCallback", "clearAll"};

// Only against a hang of the host itself: a script step that hangs ends the run sooner, at its
// ceiling of five times its time-out, with a screenshot and the step named.
constexpr int kHostGuardSeconds = 1200;

struct HostRun {
  int status = -1;
  std::string output;
};

HostRun run(const QString& program, const QStringList& arguments, int timeoutSeconds) {
  QProcess process;
  process.setProcessChannelMode(QProcess::MergedChannels);
  QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
  environment.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));  // unattended, no display
  process.setProcessEnvironment(environment);
  process.start(program, arguments);
  HostRun result;
  // Only a guard against a hang: no speed is asserted.
  if (!process.waitForFinished(timeoutSeconds * 1000)) {
    process.kill();
    process.waitForFinished();
    result.output = "timed out after " + std::to_string(timeoutSeconds) + " s\n";
  } else if (process.exitStatus() == QProcess::NormalExit) {
    result.status = process.exitCode();
  }
  result.output += process.readAll().toStdString();
  return result;
}

std::vector<json> readLines(const fs::path& file) {
  std::ifstream in(file);
  std::vector<json> lines;
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

// The "SDK_Stitching" report's value under the mode's label, or null when `line` is none.
json stitchingReport(const json& line, const std::string& label) {
  if (line.value("event", "") != "logCallbackWithTag" || line.value("tag", "") != "SDK_Stitching") return nullptr;
  const json message = json::parse(line.value("message", "{}"), nullptr, false);
  return message.is_object() && message.contains(label) ? message[label] : json(nullptr);
}

// The setup of the e2e fixture: the default recording, made once.
TEST(DefaultRecording, IsMadeOnce) {
  if (fs::exists(kRecording / "truth.json")) GTEST_SKIP() << "made before";
  fs::remove_all(kRecording);
  fs::create_directories(kRoot);
  QStringList arguments;
  for (const auto& argument : demo::defaultRecordingArguments(kRecording)) arguments << QString::fromStdString(argument);
  const HostRun made = run(QStringLiteral(VANTELLE_E2E_SHELFSIM), arguments, 600);
  ASSERT_EQ(made.status, 0) << made.output;
  ASSERT_TRUE(fs::exists(kRecording / "truth.json"));
}

// The measure itself: the scene's own swept stretch covers it all; one frame's view, a stretch of the
// shelf beside the swept one, or a panorama with a blank or misplaced third covers only what it shows.
TEST(PanoramaCoverage, CountsOnlyTheSweptShelfThatThePanoramaShows) {
  const SweptTruth truth = sweptTruth(kRecording);
  const double width = truth.right_mm - truth.left_mm, height = truth.bottom_mm - truth.top_mm;
  const auto view = [&](double left_mm, double width_mm) {
    constexpr double kPxPerMm = 1.6;
    const cv::Matx33d pano_from_scene(kPxPerMm, 0, -kPxPerMm * left_mm, 0, kPxPerMm, -kPxPerMm * truth.top_mm, 0, 0, 1);
    return truth.scene.render(pano_from_scene, cv::Size(static_cast<int>(width_mm * kPxPerMm),
                                                        static_cast<int>(height * kPxPerMm)));
  };
  EXPECT_GT(panoramaCoverage(view(truth.left_mm, width), truth).fraction, 0.9);
  // The photo series outlines its shots in the panorama; the outlines hide no column.
  cv::Mat outlined = view(truth.left_mm, width);
  for (int x = 40; x < outlined.cols; x += 120) cv::line(outlined, {x, 0}, {x, outlined.rows - 1}, cv::Scalar::all(255), 2);
  const Coverage outlinedCoverage = panoramaCoverage(outlined, truth);
  EXPECT_GT(outlinedCoverage.fraction, 0.9) << outlinedCoverage.columns;
  const Coverage oneView = panoramaCoverage(view(truth.left_mm + width / 3, width / 3), truth);
  EXPECT_GT(oneView.fraction, 0.2) << oneView.columns;
  EXPECT_LT(oneView.fraction, 0.4) << oneView.columns;
  EXPECT_EQ(panoramaCoverage(view(truth.right_mm + 200, width), truth).fraction, 0) << "another stretch of shelf";
  // Wrong stitching of the swept stretch: its middle third blank, or showing the shelf 10, 20 or 60 mm
  // further on (the shelf edges across a column line up at any of them).
  const cv::Mat full = view(truth.left_mm, width);
  const cv::Range middle(full.cols / 3, 2 * full.cols / 3);
  cv::Mat blank = full.clone();
  blank.colRange(middle).setTo(cv::Scalar::all(128));
  EXPECT_LT(panoramaCoverage(blank, truth).fraction, 0.7) << "middle third blank";
  for (const double off_mm : {10.0, 20.0, 60.0}) {
    cv::Mat misplaced = full.clone();
    view(truth.left_mm + width / 3 + off_mm, width / 3 + 1).colRange(0, middle.size()).copyTo(misplaced.colRange(middle));
    const Coverage coverage = panoramaCoverage(misplaced, truth);
    EXPECT_LT(coverage.fraction, 0.7) << "middle third " << off_mm << " mm off: " << coverage.columns;
  }
}

struct Mode {
  std::string name;   // --mode and the script's name
  std::string label;  // of its reports
};

void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.name; }

class EndToEnd : public ::testing::TestWithParam<Mode> {};

TEST_P(EndToEnd, HostReceivesTheCaptureInOrderWithAPanoramaOfTheShelf) {
  const Mode& mode = GetParam();
  const fs::path out = kRoot / mode.name;
  fs::remove_all(out);
  const fs::path script = fs::path(VANTELLE_SOURCE_DIR) / "tools/vantelle_demo/scripts" / (mode.name + ".txt");
  const HostRun host = run(QStringLiteral(VANTELLE_E2E_DEMO),
                       {"--mode", QString::fromStdString(mode.name), "--recording", QString::fromStdString(kRecording.string()),
                        "--out", QString::fromStdString(out.string()), "--script", QString::fromStdString(script.string())},
                       kHostGuardSeconds);
  ASSERT_EQ(host.status, 0) << host.output.substr(host.output.size() > 4000 ? host.output.size() - 4000 : 0);
  const std::vector<json> lines = readLines(out / "callbacks.jsonl");

  // The host's calls: every kept photo, then the end; each announcement followed by its report.
  std::vector<std::string> calls;
  std::vector<json> photos;
  json end;
  for (std::size_t i = 0; i < lines.size(); ++i) {
    const json& line = lines[i];
    EXPECT_EQ(line.dump().find("SDK_Error"), std::string::npos) << line.dump();
    const std::string event = line.value("event", "");
    if (!kHostCalls.count(event)) continue;
    calls.push_back(event);
    if (event == "takeSinglePhotoCallback") photos.push_back(line);
    if (event == "endTakePhotoCallback") end = line;
    if (event != "takeSinglePhotoCallback" && event != "endTakePhotoCallback") continue;
    // Announced files were copied when announced: they existed then and decode.
    const std::string copy = line.value("copy", "");
    ASSERT_EQ(copy.rfind("error", 0), std::string::npos) << line.dump();
    EXPECT_FALSE(cv::imread((out / copy).string()).empty()) << copy;
    json report;
    for (std::size_t j = i + 1; j < lines.size() && report.is_null() && !kHostCalls.count(lines[j].value("event", "")); ++j) {
      report = stitchingReport(lines[j], mode.label);
    }
    ASSERT_TRUE(report.is_object()) << "no " << mode.label << " SDK_Stitching report after " << line.dump();
    if (event == "takeSinglePhotoCallback") {
      EXPECT_EQ(report.value("imageId", ""), line.value("imageId", ""));
      EXPECT_EQ(report.value("index", -1), line.value("index", -2));
    } else {
      EXPECT_EQ(report.value("imagePath", ""), line.value("panoramaPath", ""));
    }
  }
  ASSERT_GE(photos.size(), 2u) << host.output;
  std::vector<std::string> expected(photos.size(), "takeSinglePhotoCallback");
  expected.push_back("endTakePhotoCallback");
  ASSERT_EQ(calls, expected);

  const json info = json::parse(end.value("stitchingInfo", ""), nullptr, false);
  ASSERT_TRUE(info.is_object()) << end.dump();
  if (mode.name == "classic") {
    EXPECT_EQ(info.value("stitchingInfoVersion", -1), 0);
    EXPECT_EQ(info.at("pair").size(), photos.size() - 1);
  } else if (mode.name == "video") {
    EXPECT_EQ(info.value("stitchingInfoVersion", -1), 1);
    const json inner = json::parse(info.value("info", ""), nullptr, false);
    ASSERT_TRUE(inner.is_object()) << info.dump();
    EXPECT_EQ(inner.at("images").size(), photos.size());
  } else {
    EXPECT_EQ(info.value("stitchingInfoVersion", -1), 3);
    EXPECT_EQ(info.at("info").at("homography").size(), 9u);
    // One announcement per keyframe of the engine's result (its success report counts them), numbered
    // from 1; they arrive in the order their processing finishes.
    int keyframes = -1;
    for (const json& line : lines) {
      const json report = json::parse(line.value("json", "{}"), nullptr, false);
      if (report.is_object() && report.value("log_event", "") == "ZORBEL_STITCHING_SUCCESS") {
        keyframes = json::parse(report.value("log_message", "{}")).value("images", -1);
      }
    }
    EXPECT_EQ(static_cast<int>(photos.size()), keyframes);
    std::set<int> indices;
    for (const json& photo : photos) indices.insert(photo.value("index", -1));
    EXPECT_EQ(indices.size(), photos.size());
    EXPECT_EQ(*indices.begin(), 1);
    EXPECT_EQ(*indices.rbegin(), static_cast<int>(photos.size()));
  }

  const cv::Mat panorama = cv::imread((out / end.value("copy", "")).string());
  ASSERT_FALSE(panorama.empty());
  const Coverage coverage = panoramaCoverage(panorama, sweptTruth(kRecording));
  EXPECT_GE(coverage.fraction, 0.8) << coverage.inliers << " inliers, columns " << coverage.columns;
  std::cout << mode.name << ": " << photos.size() << " photos, panorama " << panorama.cols << "x" << panorama.rows
            << " covers " << coverage.fraction << " (" << coverage.columns << ", " << coverage.inliers << " inliers)\n";
}

INSTANTIATE_TEST_SUITE_P(Modes, EndToEnd,
                         ::testing::Values(Mode{"classic", "Classic"}, Mode{"video", "Video"}, Mode{"flow", "Flow"}),
                         [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace vantelle::e2e
