/*
 * Reads an unattended run's script into ScriptSteps and carries none of them out. parseScript cuts
 * the text into lines, words splits each line, and step checks the words and picks the kind;
 * parseScript then adds the line number and the step's text. The first bad line ends the parse
 * with a message naming it, so a caller gets either every step or none. finiteNumber is the strict
 * number reader behind all of this, and the command line's countdowns use it too.
 */
#include "DemoScript.h"

#include <charconv>
#include <cmath>
#include <optional>

namespace vantelle::demo {
namespace {

constexpr double kDefaultWait = 30;  // seconds a tap or slide waits for its control
constexpr std::size_t kShotSlug = 40;  // bytes of a step's text in its screenshot's name

// The words of `line` up to a '#' outside quotes; a "quoted text" is one word. Empty on an open quote.
std::optional<std::vector<std::string>> words(const std::string& line) {
  std::vector<std::string> found;
  std::size_t i = 0;
  while (i < line.size()) {
    // Counting '\r' as a blank lets files with Windows line ends read the same.
    if (line[i] == ' ' || line[i] == '\t' || line[i] == '\r') {
      ++i;
    } else if (line[i] == '#') {
      break;
    } else if (line[i] == '"') {
      // A quote opens a quoted word only where a word starts, and there is no escape for a quote
      // inside. An empty pair of quotes gives an empty word.
      const auto close = line.find('"', i + 1);
      if (close == std::string::npos) return std::nullopt;
      found.push_back(line.substr(i + 1, close - i - 1));
      i = close + 1;
    } else {
      // A bare word also ends at '#', so take#1 gives take and the rest is comment. A quote in its
      // middle is an ordinary character.
      const auto end = line.find_first_of(" \t\r#", i);
      found.push_back(line.substr(i, end == std::string::npos ? std::string::npos : end - i));
      i = end == std::string::npos ? line.size() : end;
    }
  }
  return found;
}

// A step from its words, or what is wrong with them.
std::variant<ScriptStep, std::string> step(const std::vector<std::string>& w) {
  // Needs at least one word, since w[0] is read unchecked; parseScript skips empty lines before
  // calling.
  ScriptStep s;
  // Time-outs must be above zero, unlike the TIME of wait replay and wait play, which may be 0.
  const auto seconds = [](const std::string& text) -> std::optional<double> {
    const auto value = finiteNumber(text);
    if (!value || *value <= 0) return std::nullopt;
    return value;
  };
  // The number of words tells whether the optional time-out is there. A control name with a space
  // therefore needs quotes: tap stop switch takes "switch" for the time-out and is refused.
  if ((w[0] == "tap" && (w.size() == 2 || w.size() == 3)) || (w[0] == "slide" && (w.size() == 3 || w.size() == 4))) {
    s.kind = w[0] == "tap" ? ScriptStep::Kind::tap : ScriptStep::Kind::slide;
    s.target = w[1];
    s.seconds = kDefaultWait;
    if (s.kind == ScriptStep::Kind::slide) {
      const auto fraction = finiteNumber(w[2]);
      if (!fraction || *fraction < 0 || *fraction > 1) return "slide: '" + w[2] + "' is no fraction from 0 to 1";
      s.fraction = *fraction;
    }
    // The optional time-out is the third word of a tap and the fourth of a slide: slide zoom 0.5
    // 10 drags to the middle and waits up to 10 s instead of 30.
    if (w.size() == (s.kind == ScriptStep::Kind::tap ? 3u : 4u)) {
      const auto limit = seconds(w.back());
      if (!limit) return w[0] + ": '" + w.back() + "' is no time-out in seconds";
      s.seconds = *limit;
    }
    return s;
  }
  if (w[0] == "close" && w.size() == 2 && w[1] == "guide") {
    s.kind = ScriptStep::Kind::closeGuide;
    return s;
  }
  // The shortest wait is "wait end 10". Three words guarantee that w[1] exists and is not itself
  // the time-out.
  if (w[0] != "wait" || w.size() < 3) return "expected tap, slide, close guide or wait, as --help shows";
  // Each wait form ends in its time-out, so it is read before the form is known. A wait event
  // without one is thus reported as a bad time-out: its last word is taken for it.
  const auto limit = seconds(w.back());
  if (!limit) return "wait: '" + w.back() + "' is no time-out in seconds";
  s.seconds = *limit;
  if (w[1] == "control" && w.size() == 4) {
    s.kind = ScriptStep::Kind::waitControl;
    s.target = w[2];
  } else if (w[1] == "event" && (w.size() == 4 || w.size() == 5)) {
    s.kind = ScriptStep::Kind::waitEvent;
    s.target = w[2];
    if (w.size() == 5) {
      const auto count = finiteNumber(w[3]);
      // Whole and at most a million, so the cast to int loses nothing.
      if (!count || *count < 1 || *count != std::floor(*count) || *count > 1e6) return "wait event: '" + w[3] + "' is no count";
      s.count = static_cast<int>(*count);
    }
  } else if ((w[1] == "replay" || w[1] == "play") && w.size() == 4) {
    s.kind = w[1] == "replay" ? ScriptStep::Kind::waitReplay : ScriptStep::Kind::waitPlay;
    const auto time = finiteNumber(w[2]);
    if (!time || *time < 0) return "wait " + w[1] + ": '" + w[2] + "' is no time in seconds";
    // The same field that holds a slide's 0 to 1 holds seconds here; the kind tells which is
    // meant.
    s.fraction = *time;
  } else if (w[1] == "end" && w.size() == 3) {
    s.kind = ScriptStep::Kind::waitEnd;
  } else {
    return "expected wait control|event|replay|play|end, as --help shows";
  }
  return s;
}

}  // namespace

// The whole text must be the number: from_chars skips no leading blank and takes no '+', and
// leftovers such as the "s" in "5s" are refused. It ignores the locale, so the decimal sign is
// always a point. It does read "inf" and "nan", which isfinite then turns away.
std::optional<double> finiteNumber(const std::string& text) {
  double value = 0;
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (error != std::errc() || end != text.data() + text.size() || !std::isfinite(value)) return std::nullopt;
  return value;
}

std::string scriptUsage() {
  // The hang factor is inserted from its constant, so the help follows a change of it.
  return std::string("script (--script FILE): one step a line, '#' starts a comment, \"quoted text\" is one word.\n") +
         "A CONTROL is a widget's object name or its visible text (case ignored) that a tap at its centre\n"
         "reaches (on show, enabled, not covered): e.g. take, back, undo, finish, \"stop switch\", submit,\n"
         "yes, confirm, \"Photo series\". SECONDS is a time-out in the replay's time, which runs while the\n"
         "camera plays and slows with the machine (a run in which nothing plays for " +
         std::to_string(kHangCeilingFactor) + " x SECONDS of real time hangs);\n"
         "the run stops with status 4 when it passes. The walk along the recording starts a moment after\n"
         "the capture's first take or record; until then the camera holds still at its first view.\n"
         "  tap CONTROL [SECONDS]              tap it once it can be tapped (default 30 s)\n"
         "  slide CONTROL FRACTION [SECONDS]   drag a slider or switch from its minimum end to FRACTION (0-1)\n"
         "  wait control CONTROL SECONDS       until it can be tapped\n"
         "  wait event NAME [COUNT] SECONDS    until the capture has logged COUNT (default 1) events NAME\n"
         "  wait replay TIME SECONDS           until the walk has played TIME seconds of the recording\n"
         "  wait play TIME SECONDS             until the camera has played TIME seconds, the walk or not\n"
         "  wait end SECONDS                   time-out of the final wait (default 120 s)\n"
         "  close guide                        when the capture's shooting instructions are on show (at the\n"
         "                                     first capture of an app version), page to their end and close them\n"
         "After the last step the run waits until the capture is over (none of the framework's screens\n"
         "left), then exits 0; a flow panorama reaches the host after its screens have gone, so a flow\n"
         "script waits for endTakePhotoCallback first. A screenshot per step goes to OUT/screens (named\n"
         "by the step's number and the start of its text). Examples: the scripts in\n"
         "tools/vantelle_demo/scripts; a cancel: wait play 1 30 | close guide | tap take | wait replay 1.5 30 | tap back | tap yes\n";
}

// Step 3 with the text tap "stop switch" 5 gives 3-tap__stop_switch__5. The number keeps steps
// with equal text apart.
std::string screenshotName(std::size_t number, const std::string& text) {
  std::string slug = text.substr(0, kShotSlug);
  for (char& c : slug) {
    // Works byte by byte: a letter outside ASCII becomes one '_' per byte, so cutting the text
    // inside such a letter leaves no broken character. Path separators are replaced as well.
    const auto byte = static_cast<unsigned char>(c);
    const bool plain = (byte >= '0' && byte <= '9') || (byte >= 'a' && byte <= 'z') || (byte >= 'A' && byte <= 'Z');
    if (!plain && c != '-' && c != '.') c = '_';
  }
  return std::to_string(number) + "-" + slug;
}

std::variant<std::vector<ScriptStep>, std::string> parseScript(const std::string& text) {
  std::vector<ScriptStep> steps;
  std::size_t start = 0;
  // The start may equal the size: an empty text or one ending in a newline gives one last empty
  // line, which is skipped. Blank and comment lines count, so the numbers match an editor's.
  for (int line = 1; start <= text.size(); ++line) {
    // find returns npos on the last line, the largest value, so min picks the end of the text.
    const auto end = std::min(text.find('\n', start), text.size());
    const std::string content = text.substr(start, end - start);
    start = end + 1;
    const auto found = words(content);
    if (!found) return "line " + std::to_string(line) + ": unclosed quote";
    if (found->empty()) continue;
    auto parsed = step(*found);
    if (auto* error = std::get_if<std::string>(&parsed)) return "line " + std::to_string(line) + ": " + *error;
    auto& s = std::get<ScriptStep>(parsed);
    s.line = line;
    for (const std::string& word : *found) {
      // The text is rebuilt from the words, without comments or extra blanks, and with quotes only
      // around words that hold a space.
      s.text += (s.text.empty() ? "" : " ") + (word.find(' ') == std::string::npos ? word : '"' + word + '"');
    }
    steps.push_back(std::move(s));
  }
  return steps;
}

}  // namespace vantelle::demo
