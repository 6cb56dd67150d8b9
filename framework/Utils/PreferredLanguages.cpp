#include "Utils/PreferredLanguages.h"

#include <algorithm>
#include <cstdlib>
#include <string_view>

namespace vantelle {
namespace {

std::string variable(const char* name) {
  const char* value = std::getenv(name);
  return value ? value : "";
}

void addLocale(std::vector<std::string>& languages, std::string_view locale) {
  locale = locale.substr(0, locale.find_first_of(".@"));
  if (locale.empty() || locale == "C" || locale == "POSIX") return;
  std::string tag(locale);
  std::replace(tag.begin(), tag.end(), '_', '-');
  languages.push_back(std::move(tag));
}

}  // namespace

LocaleEnvironment LocaleEnvironment::current() {
  return {variable("LANGUAGE"), variable("LC_ALL"), variable("LC_MESSAGES"), variable("LANG")};
}

std::vector<std::string> preferredLanguages(const LocaleEnvironment& environment) {
  std::vector<std::string> languages;
  std::string_view list = environment.language;
  while (!list.empty()) {
    const auto colon = list.find(':');
    addLocale(languages, list.substr(0, colon));
    list = colon == std::string_view::npos ? std::string_view{} : list.substr(colon + 1);
  }
  addLocale(languages, environment.lcAll);
  addLocale(languages, environment.lcMessages);
  addLocale(languages, environment.lang);
  return languages;
}

}  // namespace vantelle
