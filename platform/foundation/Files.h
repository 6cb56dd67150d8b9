#pragma once

#include <filesystem>
#include <string>
#include <string_view>
#include <system_error>

namespace platform {

// Reads the whole file at `path` into `contents`; on failure gives the system's reason
// (std::errc::no_such_file_or_directory when there is no file) and leaves `contents` empty.
std::error_code readFile(const std::filesystem::path& path, std::string& contents);

// Who may read and write a file that replaceFile puts in place.
enum class ReplacedFileMode {
  keep,       // the mode of the file replaced; for a new file 0666 less the umask, as any new file
  ownerOnly,  // 0600 whatever was there: for files that hold what only this user may see
};

// Replaces the file at `path` with `contents` so that a reader, or the next start after a crash or power
// loss, finds either the old file or the new one, never a mix: the bytes go to a new file in the same
// folder, which is flushed to disk and then renamed over `path`. The folder must exist. On failure the
// old file is untouched and the temporary file removed (only a process killed mid-write leaves one behind,
// named "." + the file name + a random suffix).
std::error_code replaceFile(const std::filesystem::path& path, std::string_view contents,
                            ReplacedFileMode mode = ReplacedFileMode::keep);

}  // namespace platform
