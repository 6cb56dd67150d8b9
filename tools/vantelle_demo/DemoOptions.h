#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "Model/StitchingMode.h"

namespace vantelle::demo {

// One "FCountdownNotification" the host posts: `afterSeconds` after the capture opens, with `countdownTime`.
struct CountdownPost {
  double afterSeconds = 0;
  int countdownTime = 0;
};

// How the demo was asked to run.
struct DemoOptions {
  std::optional<StitchingMode> mode;  // straight into this mode; none: the start page
  std::filesystem::path recording;    // played by the camera; made with shelfsim when absent
  std::filesystem::path out = "vantelle_demo_out";  // callback log, received files, screenshots
  std::filesystem::path dataRoot;     // XDG cache, data and config folders go below it; empty: <out>/data
  bool denyCamera = false;            // the user has refused the camera
  std::vector<CountdownPost> countdowns;
  std::filesystem::path script;       // steps of an unattended run; empty: a person drives it
  bool help = false;
};

// The usage text.
std::string usage();

// The options of `arguments` (without the program name), or why they cannot be taken.
std::variant<DemoOptions, std::string> parseOptions(const std::vector<std::string>& arguments);

// Creates the output folder and the data root when missing; what prevents it (naming the option and
// the folder), or none.
std::optional<std::string> makeFolders(const DemoOptions& options);

// The recording the demo plays unless told otherwise, below `dataRoot`.
std::filesystem::path defaultRecording(const std::filesystem::path& dataRoot);

// The shelfsim arguments that make the default recording in `folder`.
std::vector<std::string> defaultRecordingArguments(const std::filesystem::path& folder);

}  // namespace vantelle::demo
