#pragma once

#include <filesystem>
#include <string>
#include <vector>

namespace platform::test {

// A fresh folder under the system's temporary folder, removed with everything in it at destruction.
class TempFolder {
public:
  TempFolder();
  ~TempFolder();
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
  std::filesystem::path path_;
};

// The whole content of a file; empty when it cannot be read.
std::string readText(const std::filesystem::path& file);

// The names in `folder`, sorted.
std::vector<std::string> folderEntries(const std::filesystem::path& folder);

// Creates or replaces a file with `text`, creating its folder.
void writeText(const std::filesystem::path& file, const std::string& text);

}  // namespace platform::test
