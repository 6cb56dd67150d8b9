#pragma once

#include <atomic>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "Utils/Bundle.h"
#include "Utils/CameraSDKLanguage.h"
#include "Utils/StringTable.h"

namespace platform {
class UserDefaults;
}

namespace vantelle {

// The interface language and the lookup of every user-visible text by key. The language is chosen by
// code (the host's configuration), else from the user's preferred languages, and kept in the user
// defaults for the next start. Thread-safe: texts may be looked up on any thread while the language
// changes.
class LocalizationHelper {
 public:
  // The user's preferred languages, most preferred first.
  using PreferredLanguages = std::function<std::vector<std::string>()>;

  // The defaults key under which the chosen language's value is kept.
  static constexpr std::string_view kLanguageKey = "VantelleLanguage";

  // A helper keeping its choice in `defaults`, with the string tables of `module` and the languages
  // `preferred` gives. The language is the stored one when it is a value from 0 to 8, else the system
  // language; nothing is written.
  LocalizationHelper(platform::UserDefaults& defaults, Bundle module, PreferredLanguages preferred);
  LocalizationHelper(const LocalizationHelper&) = delete;
  LocalizationHelper& operator=(const LocalizationHelper&) = delete;

  // The process's helper: the standard defaults, Bundle::module() and the environment's languages.
  // Created on first use.
  static LocalizationHelper& shared();

  // The current interface language.
  CameraSDKLanguage language() const { return language_.load(); }

  // Makes `language` current for later lookups; not kept in the defaults.
  void setLanguage(CameraSDKLanguage language) { language_.store(language); }

  // Makes the language `code` names current (after normalising it, e.g. "pt-PT" names Portuguese) and
  // keeps it in the defaults; true when the code named one of the nine languages, false when the system
  // language was taken instead (empty or unknown code), which is kept as well.
  bool setLanguage(std::string_view code);

  // The code of the current language.
  std::string currentLanguageCode() const;

  // The text of `key` in the current language's table; when the framework has no table folder for the
  // language, in the host's table for the language (setHostTablesFolder); the key itself when the table
  // lacks it.
  std::string localizedString(std::string_view key) const;

  // The string-table folder ("<code>.lproj") of `language` among the framework's resources; none when
  // it has none.
  std::optional<Bundle> bundle(CameraSDKLanguage language) const;

  // Where the host keeps its own tables, one "<code>.lproj/Localizable.strings" per language; the
  // folder of the running program unless set.
  void setHostTablesFolder(std::filesystem::path folder);

  // True for codes of traditional Chinese: starting with "zh-hant", or "zh-tw", "zh-hk", "zh-mo" (any case).
  static bool isTraditionalChinese(std::string_view langCode);

 private:
  CameraSDKLanguage detectSystemLanguage() const;
  std::shared_ptr<const StringTable> table(const std::filesystem::path& file) const;

  platform::UserDefaults& defaults_;
  const Bundle module_;
  const PreferredLanguages preferred_;
  std::atomic<CameraSDKLanguage> language_;

  mutable std::mutex mutex_;  // guards the two members below
  std::filesystem::path hostTablesFolder_;
  mutable std::map<std::filesystem::path, std::shared_ptr<const StringTable>> tables_;  // loaded once each
};

}  // namespace vantelle
