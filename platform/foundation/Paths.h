#pragma once

#include <filesystem>
#include <string>
#include <string_view>

namespace platform {

// What the standard folders are derived from, as the XDG base-directory rules read it.
struct XdgEnvironment {
  std::string home;        // the home folder: $HOME, else the password database's entry; empty when unknown
  std::string cacheHome;   // $XDG_CACHE_HOME; empty when unset
  std::string dataHome;    // $XDG_DATA_HOME; empty when unset
  std::string configHome;  // $XDG_CONFIG_HOME; empty when unset

  // The values of this process, read now.
  static XdgEnvironment current();
};

// The application's folders: Caches for files that can be made again, Documents for the user's files and
// Preferences for the defaults file. They are only named here; whoever writes into one creates it.
class Paths {
public:
  // The folder name added under each XDG base folder when no other is given.
  static constexpr std::string_view kApplicationFolder = "vantelle";

  // Folders under one root, as in a sandbox: root/"Caches", root/"Documents", root/"Preferences".
  static Paths underRoot(const std::filesystem::path& root);

  // The XDG folders, each with the application's sub-folder: $XDG_CACHE_HOME (else ~/.cache),
  // $XDG_DATA_HOME (else ~/.local/share) and $XDG_CONFIG_HOME (else ~/.config). A variable that is
  // unset, empty or relative is ignored, as the XDG rules require; a folder that cannot be known
  // (no usable variable and no home folder) is the empty path.
  static Paths fromXdg(const XdgEnvironment& environment, std::string_view application = kApplicationFolder);

  // The process's folders: fromXdg(XdgEnvironment::current()), read once on first use.
  static const Paths& shared();

  // The Caches folder; empty when unknown.
  const std::filesystem::path& caches() const { return caches_; }
  // The Documents folder; empty when unknown.
  const std::filesystem::path& documents() const { return documents_; }
  // The Preferences folder; empty when unknown.
  const std::filesystem::path& preferences() const { return preferences_; }

private:
  Paths(std::filesystem::path caches, std::filesystem::path documents, std::filesystem::path preferences);

  std::filesystem::path caches_;
  std::filesystem::path documents_;
  std::filesystem::path preferences_;
};

// Points $XDG_CACHE_HOME, $XDG_DATA_HOME and $XDG_CONFIG_HOME at "cache", "data" and "config" below
// `root` (made absolute, as the XDG rules require), so that the process's folders lie there and
// nothing is written into the user's own. Call it before anything reads Paths::shared(), which reads
// the variables once.
void useFoldersBelow(const std::filesystem::path& root);

}  // namespace platform
