// flow_replay: plays a recording through the flow engine's bridge, as flow capture control
// would, and writes the keyframes, panorama.jpg and summary.json.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

#include "replay.h"

namespace {

namespace fs = std::filesystem;
using flow_replay::Error;

// Goes to stdout with exit code 0 when asked for by --help, and to stderr below the error message
// when the command line is wrong.
constexpr const char* kUsage =
    "usage: flow_replay --recording PATH --out DIR [--config FILE] [--models DIR] [--realtime]\n"
    "       flow_replay --help\n"
    "  --recording PATH  a shelfsim recording folder (png, nv12 or mp4) or any MP4 file\n"
    "  --out DIR         new or empty folder for the keyframes, panorama.jpg and summary.json\n"
    "  --config FILE     engine configuration (default: the shipped flow_stitch_config.json)\n"
    "  --models DIR      folder with best_int8.onnx, xfeat_2048_1280x720_fp16.onnx and\n"
    "                    lighterglue_L3_fp16.onnx (default: the build's placeholders)\n"
    "  --realtime        feed frames at the recording's pace\n";

// The braces follow the field order of ReplaySettings: config, models, out, realtime. The two
// macros supply the defaults, while out starts empty so that parse can tell when --out was not
// given.
struct Options {
  bool help = false;                                        // print the usage and do nothing else
  fs::path recording;                                       // input
  flow_replay::ReplaySettings settings{FLOW_REPLAY_CONFIG, FLOW_REPLAY_MODELS, {}, false};
};

// Options may come in any order, and a repeated one overwrites the earlier value.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--help" || flag == "-h") {
      // Returning here skips the check for required options, so --help works alone. An error in an
      // argument before it is still thrown first.
      o.help = true;
      return o;
    }
    if (flag == "--realtime") {
      o.settings.realtime = true;
      continue;
    }
    // Every flag that gets this far is expected to have a value, which is taken before the name is
    // checked. An unknown flag at the very end is therefore reported as needing a value, not as
    // unknown.
    if (i + 1 >= argc) throw Error(std::string(flag) + " needs a value");
    const fs::path value = argv[++i];
    if (flag == "--recording") {
      o.recording = value;
    } else if (flag == "--out") {
      o.settings.out = value;
    } else if (flag == "--config") {
      o.settings.config = value;
    } else if (flag == "--models") {
      o.settings.models = value;
    } else {
      throw Error("unknown option '" + std::string(flag) + "'");
    }
  }
  if (o.recording.empty() || o.settings.out.empty()) throw Error("--recording and --out are required");
  return o;
}

}  // namespace

// Exit codes: 0 for a panorama or --help, 1 for a replay that failed or gave no panorama, 2 for a
// bad command line.
int main(int argc, char** argv) {
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const Error& e) {
    std::fprintf(stderr, "flow_replay: %s\n%s", e.what(), kUsage);
    return 2;
  }
  if (options.help) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  try {
    const fs::path& out = options.settings.out;
    // A folder that does not exist passes; one that holds anything is refused before the recording
    // is opened.
    if (fs::exists(out) && !fs::is_empty(out)) throw Error(out.string() + " is not empty");
    auto source = flow_replay::openRecording(options.recording);
    const flow_replay::ReplaySummary summary = flow_replay::replay(*source, options.settings);
    // Written before the result is checked, so a run without a panorama still leaves its error
    // codes and timings to look at.
    std::ofstream(out / "summary.json") << flow_replay::summaryJson(summary) << '\n';
    if (!summary.result) {
      std::fprintf(stderr, "flow_replay: no panorama (%zu keyframes, engine errors in %s)\n",
                   summary.keyframePaths.size(), (out / "summary.json").c_str());
      return 1;
    }
    std::printf("flow_replay: %d frames, %zu keyframes; panorama %s (%d x %d), summary %s\n", summary.frames,
                summary.keyframePaths.size(), summary.result->panoramaPath().value_or("").c_str(),
                summary.result->panoramaWidth(), summary.result->panoramaHeight(), (out / "summary.json").c_str());
  } catch (const std::exception& e) {
    // Besides Error, this catches what the standard library and the JSON library throw, such as a
    // filesystem error from the check of the output folder.
    std::fprintf(stderr, "flow_replay: %s\n", e.what());
    return 1;
  }
  return 0;
}
