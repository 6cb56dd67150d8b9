#pragma once

#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace vantelle::demo {

// One step of an unattended run.
struct ScriptStep {
  enum class Kind {
    tap,           // tap `target` (waits up to `seconds` for it)
    slide,         // press and drag slider `target` to `fraction` of its track (waits like tap)
    waitControl,   // until `target` is on show and enabled
    waitEvent,     // until the callback log holds `count` lines of event `target`
    waitReplay,    // until the replay has played `fraction` seconds of the recording
    waitEnd,       // the time-out of the final wait for the end (end, cancel or clearAll with no screen left)
  };

  Kind kind = Kind::tap;
  std::string target;   // a control (object name or visible text) or an event name
  double fraction = 0;  // slide: 0 (minimum) to 1; waitReplay: recording seconds
  int count = 1;        // waitEvent
  double seconds = 30;  // time-out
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
