#pragma once

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "platform/dispatch/Clock.h"

namespace vantelle {

// The files of one video task: its folder in the framework's image folder and the stitching
// information the host receives at its end.

// The folder name of a task started at `time`: month, day, hour, minute and second in GMT
// ("MMddHHmmss"), whatever the local zone.
std::string taskFolderName(platform::WallTime time);

// Makes a new folder named `name` in `parent` (made when missing), exclusively: when the name exists
// already, "_1", "_2", ... is added until one is free. The new folder's path; none when none could be
// made.
std::optional<std::filesystem::path> createTaskFolder(const std::filesystem::path& parent, std::string_view name);

// The stitching information of a finished task for the host: {"stitchingInfoVersion": 1,"info":"..."}
// with the task's "info.json" text as the "info" string, escaped as JSON escapes a string (quotes,
// backslashes and control characters; nothing else, so the bytes of every other character stay).
std::string stitchingInfoText(std::string_view info);

}  // namespace vantelle
