#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantelle::demo {

// A step's time-out counts the replay's play time, so that a slow machine only slows a run. A run
// in which nothing plays for this many times the time-out in real time hangs, and stops (also where
// no replay plays: a screen without the camera, an engine at work after it stopped).
constexpr int kHangCeilingFactor = 5;

// One step of an unattended run.
struct ScriptStep {
  enum class Kind {
    tap,           // tap `target` (waits up to `seconds` for it)
    slide,         // press and drag slider `target` to `fraction` of its track (waits like tap)
    waitControl,   // until `target` is on show and enabled
    waitEvent,     // until the callback log holds `count` lines of event `target`
    waitReplay,    // until the walk has played `fraction` seconds of the recording
    waitPlay,      // until the replay camera has played `fraction` seconds, the walk or not
    waitEnd,       // the time-out of the final wait for the end (end, cancel or clearAll with no screen left)
    closeGuide,    // the shooting instructions, when on show, paged to their end and closed
  };

  Kind kind = Kind::tap;
  std::string target;   // a control (object name or visible text) or an event name
  double fraction = 0;  // slide: 0 (minimum) to 1; waitReplay, waitPlay: seconds
  int count = 1;        // waitEvent
  double seconds = 30;  // time-out, in the replay's play time
  int line = 0;         // in the script file
  std::string text;     // the step as written, for messages and screenshot names
};

// `text` as a finite number, in full; none otherwise (locale-independent).
std::optional<double> finiteNumber(const std::string& text);

// The script language, for --help.
std::string scriptUsage();

// A short, safe file name (no extension) for the screenshot after step `number`: the number, then the
// start of the step's text with every byte but ASCII letters, digits, '-' and '.' made '_'.
std::string screenshotName(std::size_t number, const std::string& text);

// The steps of `text`, or the first line that is not a step and why.
std::variant<std::vector<ScriptStep>, std::string> parseScript(const std::string& text);

}  // namespace vantelle::demo
