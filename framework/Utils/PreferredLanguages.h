#pragma once

#include <string>
#include <vector>

namespace vantelle {

// The environment's locale variables, which name the user's languages on this platform.
struct LocaleEnvironment {
  std::string language;    // $LANGUAGE: a colon-separated list, e.g. "pt_BR:pt:en"
  std::string lcAll;       // $LC_ALL, e.g. "de_DE.UTF-8"
  std::string lcMessages;  // $LC_MESSAGES
  std::string lang;        // $LANG

  // The values of this process, read now; unset variables are empty.
  static LocaleEnvironment current();
};

// The user's preferred languages, most preferred first, as language tags: the entries of LANGUAGE, then
// LC_ALL, LC_MESSAGES and LANG, each without ".codeset" and "@modifier" and with "_" read as "-"
// ("zh_TW.UTF-8" gives "zh-TW"); empty entries, "C" and "POSIX" are skipped.
std::vector<std::string> preferredLanguages(const LocaleEnvironment& environment);

}  // namespace vantelle
