/*
 * Turns the command line into a complete DemoOptions, or into a message saying what is wrong with
 * it. parseOptions reads the flags first, then fills in folders left out, in order: the data root
 * from the output folder, the recording from the data root. It creates nothing on disk;
 * makeFolders does that and expects those folders filled in. DemoHost compares its recording with
 * defaultRecording, and makes a missing one only when the two are equal.
 */
#include "DemoOptions.h"

#include "DemoScript.h"

#include <cmath>
#include <system_error>

namespace vantelle::demo {
using namespace std::string_literals;
namespace {

std::optional<StitchingMode> modeNamed(const std::string& name) {
  if (name == "classic") return StitchingMode::classic;
  if (name == "video") return StitchingMode::video;
  if (name == "flow") return StitchingMode::flow;
  return std::nullopt;
}

// "AFTER,SECONDS": a non-negative time and a whole number of seconds left.
std::optional<CountdownPost> countdownPost(const std::string& text) {
  // Splits at the first comma, so "1,2,3" leaves "2,3" as the second part, which finiteNumber
  // refuses because it must use up the whole text.
  const auto comma = text.find(',');
  if (comma == std::string::npos) return std::nullopt;
  const auto after = finiteNumber(text.substr(0, comma));
  const auto left = finiteNumber(text.substr(comma + 1));
  // The upper limit keeps the cast to int below in range. "2.5,10" passes; "2.5,1.5" does not.
  if (!after || !left || *after < 0 || *left < 0 || *left != std::floor(*left) || *left > 1e6) return std::nullopt;
  return CountdownPost{*after, static_cast<int>(*left)};
}

}  // namespace

std::string usage() {
  return "usage: vantelle_demo [--mode classic|video|flow] [--recording DIR] [--out DIR] [--data-root DIR]\n"
         "                     [--deny-camera] [--countdown AFTER_S,SECONDS]... [--script FILE]\n"
         "  --mode        open this capture mode at once instead of the start page\n"
         "  --recording   shelfsim recording the camera plays (default: made once below the data root)\n"
         "  --out         callback log (callbacks.jsonl), received files and screenshots (default vantelle_demo_out)\n"
         "  --data-root   the framework's caches, documents and settings go below it (default OUT/data)\n"
         "  --deny-camera the user has refused the camera\n"
         "  --countdown   post \"FCountdownNotification\" with countdownTime SECONDS, AFTER_S after the capture opens\n"
         "  --script      run unattended, following the steps in FILE (below); exit status 0 when the capture\n"
         "                ended, 2 bad options or script (or an --out or --data-root folder that cannot be\n"
         "                made), 3 no capture, 4 a time-out, 1 other failures\n\n"s +
         scriptUsage();
}

// The first problem ends the parse, even after --help. A repeated flag replaces its earlier value,
// except --countdown, which adds one post each time.
std::variant<DemoOptions, std::string> parseOptions(const std::vector<std::string>& arguments) {
  DemoOptions options;
  for (std::size_t i = 0; i < arguments.size(); ++i) {
    const std::string& flag = arguments[i];
    if (flag == "--help" || flag == "-h") {
      options.help = true;
      continue;
    }
    if (flag == "--deny-camera") {
      options.denyCamera = true;
      continue;
    }
    // Flags without a value are dealt with above, so what is left needs a following argument. An
    // unknown flag in last place also ends here, hence the two-sided wording.
    if (i + 1 >= arguments.size()) return flag + ": unknown option or missing value";
    const std::string& value = arguments[++i];
    if (flag == "--mode") {
      options.mode = modeNamed(value);
      if (!options.mode) return "--mode: '" + value + "' is not classic, video or flow";
    } else if (flag == "--recording") {
      options.recording = value;
    } else if (flag == "--out") {
      options.out = value;
    } else if (flag == "--data-root") {
      options.dataRoot = value;
    } else if (flag == "--countdown") {
      const auto post = countdownPost(value);
      if (!post) return "--countdown: '" + value + "' is not AFTER_S,SECONDS (two numbers, SECONDS whole)";
      options.countdowns.push_back(*post);
    } else if (flag == "--script") {
      options.script = value;
    } else {
      return flag + ": unknown option";
    }
  }
  if (options.out.empty()) return "--out: empty folder name";
  // With neither folder given in /work, this ends as /work/vantelle_demo_out/data.
  if (options.dataRoot.empty()) options.dataRoot = options.out / "data";
  // The XDG rules ignore relative folders: the framework's folders must be absolute.
  options.dataRoot = std::filesystem::absolute(options.dataRoot);
  // Comes after the data root is absolute, so the default recording is absolute too; a folder
  // given with --recording stays as typed.
  if (options.recording.empty()) options.recording = defaultRecording(options.dataRoot);
  return options;
}

std::optional<std::string> makeFolders(const DemoOptions& options) {
  for (const auto& [option, folder] : {std::pair{"--out", &options.out}, std::pair{"--data-root", &options.dataRoot}}) {
    std::error_code error;
    std::filesystem::create_directories(*folder, error);
    // An existing folder is no error. Anything else under that name becomes one here, should the
    // creation not have reported it.
    if (!error && !std::filesystem::is_directory(*folder, error)) error = std::make_error_code(std::errc::not_a_directory);
    if (error) return std::string(option) + ": cannot create the folder " + folder->string() + ": " + error.message();
  }
  return std::nullopt;
}

std::filesystem::path defaultRecording(const std::filesystem::path& dataRoot) {
  return dataRoot / "recordings" / "seed7-step-right";
}

// The seed and path are repeated in defaultRecording's folder name. DemoHost reuses a folder that
// holds truth.json without comparing arguments, so changing these under the same name would keep
// an old recording playing.
std::vector<std::string> defaultRecordingArguments(const std::filesystem::path& folder) {
  return {"--out", folder.string(), "--seed", "7", "--frames", "300", "--format", "mp4", "--path", "step-right"};
}

}  // namespace vantelle::demo
