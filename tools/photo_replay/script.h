#pragma once

#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

namespace photo_replay {

// Wrong input: a bad flag, script or frame folder. The text says what and where.
struct Error : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// What the replay asks of the engine for a frame (the engine's action numbers).
enum class Action { Track = 0, Take = 1, Retake = 2, Finish = 4 };

// "track", "take", "retake", "finish".
std::string_view actionName(Action action);
std::optional<Action> parseAction(std::string_view name);

// The actions a script gives by frame number; frames it does not name are tracked. The text has one
// "FRAME ACTION" per line; blank lines and text after '#' are ignored. Throws Error naming the
// line for anything else, and for a frame named twice.
std::map<int, Action> parseScript(std::string_view text);

}  // namespace photo_replay
