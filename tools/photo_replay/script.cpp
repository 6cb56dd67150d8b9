#include "script.h"

#include <charconv>
#include <sstream>

namespace photo_replay {
namespace {

constexpr std::pair<Action, std::string_view> kNames[] = {
    {Action::Track, "track"}, {Action::Take, "take"}, {Action::Retake, "retake"}, {Action::Finish, "finish"}};

}  // namespace

std::string_view actionName(Action action) {
  for (const auto& [a, name] : kNames) {
    if (a == action) return name;
  }
  return "?";
}

std::optional<Action> parseAction(std::string_view name) {
  for (const auto& [a, n] : kNames) {
    if (n == name) return a;
  }
  return std::nullopt;
}

std::map<int, Action> parseScript(std::string_view text) {
  std::map<int, Action> actions;
  std::istringstream lines{std::string(text)};
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    line = line.substr(0, line.find('#'));
    std::istringstream words(line);
    std::string frame_text, action_text, extra;
    if (!(words >> frame_text)) continue;
    const std::string where = "script line " + std::to_string(number) + ": ";
    if (!(words >> action_text) || (words >> extra)) throw Error(where + "expected 'FRAME ACTION'");
    int frame = -1;
    const auto [end, ec] = std::from_chars(frame_text.data(), frame_text.data() + frame_text.size(), frame);
    if (ec != std::errc() || end != frame_text.data() + frame_text.size() || frame < 0) {
      throw Error(where + "'" + frame_text + "' is no frame number");
    }
    const std::optional<Action> action = parseAction(action_text);
    if (!action) throw Error(where + "'" + action_text + "' is not track, take, retake or finish");
    if (!actions.emplace(frame, *action).second) throw Error(where + "frame " + frame_text + " named twice");
  }
  return actions;
}

}  // namespace photo_replay
