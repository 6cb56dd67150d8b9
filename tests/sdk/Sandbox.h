#pragma once

#include <filesystem>
#include <string>

namespace vantelle::test {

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

// Creates or replaces a file with `text`, creating its folder.
void writeText(const std::filesystem::path& file, const std::string& text);

// The language the process-wide helpers take as the system language in this suite: its environment
// names French (Canada) first, and HOME and the XDG folders point into a temporary folder, so that no
// process-wide store touches the real home.
inline constexpr const char* kSandboxSystemLanguage = "fr-CA";

}  // namespace vantelle::test
