#include "Utils/LocalizationHelper.h"

#include <algorithm>
#include <cctype>

#include "Utils/PreferredLanguages.h"
#include "platform/foundation/UserDefaults.h"

namespace vantelle {
namespace {

constexpr std::string_view kTableFile = "Localizable.strings";

std::string lowerCased(std::string_view text) {
  std::string lower(text);
  std::transform(lower.begin(), lower.end(), lower.begin(),
                 [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
  return lower;
}

// The code of one of the nine languages that `code` stands for, judged by its first subtag; an
// unknown language comes back unchanged.
std::string normalizeLanguageCode(std::string_view code) {
  const auto lower = lowerCased(code);
  const auto first = std::string_view(lower).substr(0, lower.find_first_of("-_"));
  if (first == "zh") return LocalizationHelper::isTraditionalChinese(code) ? "zh-Hant" : "zh-Hans";
  if (first == "en" || first == "th" || first == "es" || first == "it") return std::string(first);
  if (first == "pt") return "pt-BR";
  if (first == "fr") return "fr-CA";
  if (first == "my") return "my-MM";
  return std::string(code);
}

std::optional<CameraSDKLanguage> languageWithCode(std::string_view languageCode) {
  for (auto language : kAllCameraSDKLanguages) {
    if (code(language) == languageCode) return language;
  }
  return std::nullopt;
}

}  // namespace

LocalizationHelper::LocalizationHelper(platform::UserDefaults& defaults, Bundle module,
                                       PreferredLanguages preferred)
    : defaults_(defaults),
      module_(std::move(module)),
      preferred_(std::move(preferred)),
      hostTablesFolder_(Bundle::executableFolder()) {
  const auto stored = defaults_.getInteger(kLanguageKey);
  const auto language = stored ? cameraSDKLanguage(*stored) : std::nullopt;
  language_.store(language ? *language : detectSystemLanguage());
}

LocalizationHelper& LocalizationHelper::shared() {
  static LocalizationHelper helper(platform::UserDefaults::shared(), Bundle::module(),
                                   [] { return preferredLanguages(LocaleEnvironment::current()); });
  return helper;
}

bool LocalizationHelper::isTraditionalChinese(std::string_view langCode) {
  const auto lower = lowerCased(langCode);
  return lower.starts_with("zh-hant") || lower == "zh-tw" || lower == "zh-hk" || lower == "zh-mo";
}

CameraSDKLanguage LocalizationHelper::detectSystemLanguage() const {
  for (const auto& preferred : preferred_()) {
    if (auto language = languageWithCode(normalizeLanguageCode(preferred))) return *language;
  }
  return CameraSDKLanguage::English;
}

bool LocalizationHelper::setLanguage(std::string_view languageCode) {
  auto named = languageCode.empty() ? std::nullopt : languageWithCode(normalizeLanguageCode(languageCode));
  const auto language = named.value_or(detectSystemLanguage());
  language_.store(language);
  defaults_.setInteger(kLanguageKey, static_cast<int>(language));
  return named.has_value();
}

std::string LocalizationHelper::currentLanguageCode() const {
  return std::string(code(language()));
}

std::optional<Bundle> LocalizationHelper::bundle(CameraSDKLanguage language) const {
  auto folder = module_.path(code(language), "lproj");
  std::error_code error;
  if (!folder || !std::filesystem::is_directory(*folder, error)) return std::nullopt;
  return Bundle({*folder});
}

void LocalizationHelper::setHostTablesFolder(std::filesystem::path folder) {
  std::lock_guard lock(mutex_);
  hostTablesFolder_ = std::move(folder);
}

std::string LocalizationHelper::localizedString(std::string_view key) const {
  const auto language = this->language();
  std::filesystem::path folder;
  if (auto own = bundle(language)) {
    folder = own->roots().front();
  } else {
    std::lock_guard lock(mutex_);
    folder = hostTablesFolder_ / (std::string(code(language)) + ".lproj");
  }
  auto text = table(folder / kTableFile)->find(key);
  return text ? std::move(*text) : std::string(key);
}

std::shared_ptr<const StringTable> LocalizationHelper::table(const std::filesystem::path& file) const {
  std::lock_guard lock(mutex_);
  auto& table = tables_[file];
  if (!table) table = std::make_shared<const StringTable>(StringTable::load(file));
  return table;
}

}  // namespace vantelle
