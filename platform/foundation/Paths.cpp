#include "platform/foundation/Paths.h"

#include <cstdlib>
#include <utility>
#include <vector>

#include <pwd.h>
#include <unistd.h>

namespace platform {
namespace {

std::string environmentValue(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

// $HOME first, as every XDG program does; the password database for processes started without it.
std::string homeFolder() {
  if (auto home = environmentValue("HOME"); !home.empty()) return home;
  long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
  std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
  passwd entry{};
  passwd* found = nullptr;
  if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &found) != 0 || !found || !found->pw_dir) {
    return "";
  }
  return found->pw_dir;
}

// The XDG variable when it holds an absolute path, else `fallback` under an absolute home folder.
std::filesystem::path baseFolder(const std::string& variable, const std::string& home, std::string_view fallback) {
  if (std::filesystem::path base(variable); base.is_absolute()) return base;
  if (std::filesystem::path base(home); base.is_absolute()) return base / fallback;
  return {};
}

std::filesystem::path withApplication(std::filesystem::path base, std::string_view application) {
  return base.empty() ? base : base / application;
}

}  // namespace

XdgEnvironment XdgEnvironment::current() {
  return {homeFolder(), environmentValue("XDG_CACHE_HOME"), environmentValue("XDG_DATA_HOME"),
          environmentValue("XDG_CONFIG_HOME")};
}

Paths::Paths(std::filesystem::path caches, std::filesystem::path documents, std::filesystem::path preferences)
    : caches_(std::move(caches)), documents_(std::move(documents)), preferences_(std::move(preferences)) {}

Paths Paths::underRoot(const std::filesystem::path& root) {
  return Paths(root / "Caches", root / "Documents", root / "Preferences");
}

Paths Paths::fromXdg(const XdgEnvironment& environment, std::string_view application) {
  const auto& home = environment.home;
  return Paths(withApplication(baseFolder(environment.cacheHome, home, ".cache"), application),
               withApplication(baseFolder(environment.dataHome, home, ".local/share"), application),
               withApplication(baseFolder(environment.configHome, home, ".config"), application));
}

void useFoldersBelow(const std::filesystem::path& root) {
  const std::filesystem::path absolute = std::filesystem::absolute(root);
  for (const auto& [variable, folder] : {std::pair{"XDG_CACHE_HOME", "cache"}, std::pair{"XDG_DATA_HOME", "data"},
                                         std::pair{"XDG_CONFIG_HOME", "config"}}) {
    ::setenv(variable, (absolute / folder).c_str(), 1);
  }
}

const Paths& Paths::shared() {
  static const Paths paths = fromXdg(XdgEnvironment::current());
  return paths;
}

}  // namespace platform
