/*
 * Checks the host's parts without opening a window or playing a replay: the options and the
 * folders made from them, the recognition of the simulator's progress line, and the log that
 * HostCallbacks writes. Parsing returns either the options or a message, so refused input is
 * judged by the string it yields. The callback tests call the host object directly, then read its
 * log and its copies back from a temporary output folder.
 */
#include <fstream>
#include <string>
#include <tuple>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "DemoOptions.h"
#include "HostCallbacks.h"
#include "SampleShelf.h"
#include "Utils/NotificationNames.h"
#include "foundation/TempFolder.h"

namespace vantelle::demo {
namespace {

TEST(DemoOptionsTest, TakesEachOptionAndRefusesBadOnesByName) {
  // Without --data-root the data folder comes from --out, so "/tmp/o" gives "/tmp/o/data", and the
  // default recording is looked up from there. Repeated --countdown options add up in the order
  // given.
  const auto parsed = parseOptions({"--mode", "flow", "--out", "/tmp/o", "--deny-camera", "--countdown", "2.5,90",
                                    "--countdown", "4,0", "--script", "s.txt"});
  ASSERT_TRUE(std::holds_alternative<DemoOptions>(parsed));
  const DemoOptions& options = std::get<DemoOptions>(parsed);
  EXPECT_EQ(options.mode, StitchingMode::flow);
  EXPECT_TRUE(options.denyCamera);
  EXPECT_EQ(options.dataRoot, "/tmp/o/data");
  EXPECT_EQ(options.recording, defaultRecording("/tmp/o/data"));
  ASSERT_EQ(options.countdowns.size(), 2u);
  EXPECT_EQ(options.countdowns[0].afterSeconds, 2.5);
  EXPECT_EQ(options.countdowns[0].countdownTime, 90);
  EXPECT_EQ(options.script, "s.txt");
  EXPECT_TRUE(std::get<DemoOptions>(parseOptions({"--data-root", "rel"})).dataRoot.is_absolute())
      << "the XDG rules ignore relative folders";

  // Each case begins with the option at fault, since the message is searched for bad[0]. The two
  // halves of a countdown differ: "2.5,90" is accepted above, while "1,2.5" is refused because the
  // second number must be whole.
  for (const auto& bad : std::vector<std::vector<std::string>>{
           {"--mode", "panorama"}, {"--countdown", "2"}, {"--countdown", "x,3"}, {"--countdown", "1,2.5"},
           {"--countdown", "-1,3"}, {"--out"}, {"--frobnicate", "1"}}) {
    const auto refused = parseOptions(bad);
    ASSERT_TRUE(std::holds_alternative<std::string>(refused)) << bad[0];
    EXPECT_NE(std::get<std::string>(refused).find(bad[0]), std::string::npos) << std::get<std::string>(refused);
  }
}

// Folders that cannot be made are refused by option and folder (the host then exits with status 2).
TEST(DemoOptionsTest, MakesItsFoldersOrSaysWhichCannotBeMade) {
  platform::test::TempFolder temp;
  // The temporary stream closes at the end of the statement, so the plain file is on disk before
  // folders are tried at or below its path.
  std::ofstream(temp / "file") << "not a folder";
  const auto options = [&](const std::filesystem::path& out, const std::filesystem::path& dataRoot) {
    return std::get<DemoOptions>(parseOptions({"--out", out.string(), "--data-root", dataRoot.string()}));
  };
  // Neither folder has a parent yet, so makeFolders has to create "a" as well.
  EXPECT_EQ(makeFolders(options(temp / "a/out", temp / "a/data")), std::nullopt);
  EXPECT_TRUE(std::filesystem::is_directory(temp / "a/out"));
  EXPECT_TRUE(std::filesystem::is_directory(temp / "a/data"));
  // Each row spoils just one of the two folders, which shows that the message names the right
  // option. The second row puts the file at the folder's own path instead of at its parent's.
  for (const auto& [out, dataRoot, option, folder] :
       std::vector<std::tuple<std::filesystem::path, std::filesystem::path, std::string, std::filesystem::path>>{
           {temp / "file/out", temp / "b/data", "--out", temp / "file/out"},
           {temp / "file", temp / "c/data", "--out", temp / "file"},
           {temp / "d/out", temp / "file/data", "--data-root", temp / "file/data"}}) {
    const auto error = makeFolders(options(out, dataRoot));
    ASSERT_TRUE(error.has_value()) << out << " " << dataRoot;
    // Finding the text at position 0 makes this a prefix test. The reason after the last colon is
    // left unchecked.
    EXPECT_EQ(error->rfind(option + ": cannot create the folder " + folder.string() + ": ", 0), 0u) << *error;
  }
}

TEST(SampleShelfTest, ReadsTheSimulatorsFrameCountAndNothingElse) {
  const auto count = frameCount("shelfsim: frame 12 of 300\n");
  ASSERT_TRUE(count.has_value());
  EXPECT_EQ(count->written, 12);
  EXPECT_EQ(count->frames, 300);
  // Near misses of the progress line: a total of zero, a frame beyond the total, a negative frame,
  // trailing text, a missing total and a missing prefix. The line break accepted above is not such
  // trailing text.
  for (const char* other : {"shelfsim: 300 mp4 frames, motion.csv and truth.json written to x", "shelfsim: frame 1 of 0",
                            "shelfsim: frame 5 of 4", "shelfsim: frame -1 of 4", "shelfsim: frame 1 of 4x",
                            "shelfsim: frame 1", "frame 1 of 4", ""}) {
    EXPECT_FALSE(frameCount(other).has_value()) << other;
  }
}

// A line that is not complete JSON makes parse throw and fails the test. A log that cannot be
// opened gives an empty list, which the size check catches.
std::vector<nlohmann::json> lines(const std::filesystem::path& file) {
  std::ifstream in(file);
  std::vector<nlohmann::json> read;
  for (std::string line; std::getline(in, line);) read.push_back(nlohmann::json::parse(line));
  return read;
}

TEST(HostCallbacksTest, WritesEachCallbackAsAJsonLineAndKeepsCopiesOfTheFilesItIsGiven) {
  platform::test::TempFolder temp;
  const auto photo = temp / "photo.jpg";
  std::ofstream(photo) << "jpeg";
  HostCallbacks host(temp / "out");
  std::vector<std::string> ends;
  host.onEnd = [&](const std::string& event) { ends.push_back(event); };
  host.logCallbackWithTag("SDK_Version", "0.1.0");
  host.takeSinglePhotoCallback(photo.string(), 0, "id-0", "{}");
  std::filesystem::remove(photo);  // as the framework may, later
  host.endTakePhotoCallback((temp / "missing.jpg").string(), "{\"stitchingInfoVersion\":0}");
  // The order expected below, with N2FNotification before clearAll, needs the host to have logged
  // this notification by the time clearAll is logged.
  platform::NotificationCenter::shared().post({NotificationNames::n2f, nullptr, {{"key", "timeoutExit"}}});
  host.clearAll();

  // The host is still alive here, so its entries must reach the file as they are written and not
  // only when it is destroyed.
  const auto written = lines(host.logPath());
  ASSERT_EQ(written.size(), 5u);
  EXPECT_EQ(host.events(), (std::vector<std::string>{"logCallbackWithTag", "takeSinglePhotoCallback",
                                                     "endTakePhotoCallback", "N2FNotification", "clearAll"}));
  EXPECT_EQ(written[1]["index"], 0);
  // The logged copy is a path relative to the output folder.
  std::ifstream copy(temp / "out" / written[1]["copy"].get<std::string>());
  std::string content;
  copy >> content;
  EXPECT_EQ(content, "jpeg") << "copied when announced";
  EXPECT_EQ(written[2]["copy"].get<std::string>().rfind("error: ", 0), 0u) << "a missing file is noted, not hidden";
  EXPECT_EQ(written[3]["userInfo"]["key"], "timeoutExit");
  // Only these two callbacks count as an end; the log, single photo and notification entries do
  // not call onEnd.
  EXPECT_EQ(ends, (std::vector<std::string>{"endTakePhotoCallback", "clearAll"}));
}

// The captures of one window share the output folder: a later capture's copy never replaces an
// earlier one's (a video's panorama is always "preview.jpg").
TEST(HostCallbacksTest, ALaterCaptureKeepsTheCopiesOfAnEarlierOne) {
  platform::test::TempFolder temp;
  const auto panorama = temp / "preview.jpg";
  std::vector<std::string> copies;
  // Each round makes a new host on the same folder and overwrites the same source file. A counter
  // held only in the object would start again and give both copies one name.
  for (const std::string content : {"first", "second"}) {
    std::ofstream(panorama) << content;
    HostCallbacks host(temp / "out");
    host.endTakePhotoCallback(panorama.string(), "{}");
    copies.push_back(host.lines().back()["copy"].get<std::string>());
  }
  ASSERT_NE(copies[0], copies[1]);
  std::string content;
  std::ifstream(temp / "out" / copies[0]) >> content;
  EXPECT_EQ(content, "first");
}

}  // namespace
}  // namespace vantelle::demo
