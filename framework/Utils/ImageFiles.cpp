#include "Utils/ImageFiles.h"

#include <string>

#include "platform/foundation/Files.h"

namespace vantelle::image_files {

bool isPlainFileName(std::string_view name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
         name.find('\0') == std::string_view::npos;
}

std::error_code renameOver(const std::filesystem::path& from, const std::filesystem::path& to) {
  namespace fs = std::filesystem;
  std::error_code ec;
  // The file keeps who may read it: a host's 0644 photo stays 0644 whatever made the new content.
  const fs::file_status replaced = fs::status(to, ec);
  if (fs::is_regular_file(replaced)) {
    fs::permissions(from, replaced.permissions(), fs::perm_options::replace, ec);
    if (ec) return ec;
  }
  fs::rename(from, to, ec);
  if (ec != std::errc::cross_device_link) return ec;
  std::string contents;
  if ((ec = platform::readFile(from, contents))) return ec;
  if ((ec = platform::replaceFile(to, contents))) return ec;
  std::filesystem::remove(from, ec);
  return {};
}

}  // namespace vantelle::image_files
