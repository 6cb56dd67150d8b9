/*
 * Names and creates the folder of a video task and wraps the task's information text as JSON for
 * the host. The functions share no state: a folder name depends on the given time alone, and
 * clashes are settled on disk while the folder is made.
 */
#include "StitchModules/Managers/VideoTaskFiles.h"

#include <charconv>
#include <system_error>

#include "platform/dispatch/DateFormat.h"

namespace vantelle {

namespace fs = std::filesystem;

std::string taskFolderName(platform::WallTime time) {
  return platform::formatDate(time, platform::TimeZone::utc(), "MMddHHmmss");
}

std::optional<fs::path> createTaskFolder(const fs::path& parent, std::string_view name) {
  std::error_code error;
  fs::create_directories(parent, error);
  if (error) return std::nullopt;
  // Two tasks started within one second must not share a folder: the second would delete or
  // overwrite the first one's photos.
  constexpr int kMaxSuffix = 1000;
  for (int suffix = 0; suffix <= kMaxSuffix; ++suffix) {
    std::string candidate(name);
    if (suffix > 0) {
      char digits[12];
      const auto end = std::to_chars(digits, digits + sizeof digits, suffix).ptr;
      candidate.append("_").append(digits, end);
    }
    const fs::path folder = parent / candidate;
    // Creating and testing are one step: true means this call made the folder, false without an
    // error means it was already there, so the next suffix is tried. With 0314150926 taken, the
    // result is 0314150926_1.
    if (fs::create_directory(folder, error)) return folder;
    if (error) return std::nullopt;
  }
  return std::nullopt;
}

std::string stitchingInfoText(std::string_view info) {
  std::string text = R"({"stitchingInfoVersion": 1,"info":")";
  text.reserve(text.size() + info.size() + 8);
  for (const char c : info) {
    switch (c) {
      case '"': text += "\\\""; break;
      case '\\': text += "\\\\"; break;
      case '\b': text += "\\b"; break;
      case '\f': text += "\\f"; break;
      case '\n': text += "\\n"; break;
      case '\r': text += "\\r"; break;
      case '\t': text += "\\t"; break;
      default:
        if (static_cast<unsigned char>(c) < 0x20) {
          constexpr char kHex[] = "0123456789abcdef";
          text += "\\u00";
          text += kHex[(c >> 4) & 0xf];
          text += kHex[c & 0xf];
        } else {
          text += c;
        }
    }
  }
  text += "\"}";
  return text;
}

}  // namespace vantelle
