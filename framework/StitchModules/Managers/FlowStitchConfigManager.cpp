/*
 * Keeps a device document and the user's lens presets in memory, each backed by a JSON file.
 * Creation writes a missing user file before loading both, so a first run loads the presets it has
 * just written. A download goes to the main queue, is decoded, saved and then put in use, and the
 * user settings carry the time of the last answer. Lookups read only memory and fall back from the
 * specific entry to the general one.
 */
#include "StitchModules/Managers/FlowStitchConfigManager.h"

#include <system_error>
#include <utility>

#include "Utils/Bundle.h"
#include "Utils/Console.h"
#include "Utils/NumberText.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/UserDefaults.h"

namespace vantelle {
namespace {

// The document in `file` as `decode` reads it, or why not.
template <class T>
Decoded<T> readDocument(const std::filesystem::path& file, Decoded<T> (*decode)(std::string_view)) {
  // Only a read failure gets the file's path in front; a decoding error is passed on as `decode`
  // words it.
  std::string text;
  if (const auto error = platform::readFile(file, text)) return {std::nullopt, file.string() + ": " + error.message()};
  return decode(text);
}

// Writes `bytes` atomically to `file`, creating its folder; the reason on failure.
std::optional<std::string> writeDocument(const std::filesystem::path& file, std::string_view bytes) {
  // The path is empty when no Documents folder is known; caught here, it gives a clear reason
  // instead of a file system error.
  if (file.empty()) return "no Documents folder is known";
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  if (!error) error = platform::replaceFile(file, bytes);
  if (error) return file.string() + ": " + error.message();
  return std::nullopt;
}

// Writes `value` as compact JSON to `file`, atomically; the reason on failure.
std::optional<std::string> writeJsonDocument(const std::filesystem::path& file, const nlohmann::json& value) {
  const auto encoded = writeJson(value);
  if (!encoded.text) return encoded.error;
  return writeDocument(file, *encoded.text);
}

std::string describe(const platform::Error& error) {
  return error.domain + " " + integerText(error.code) + ": " + error.localizedDescription;
}

// The lens presets `settings` gives `model`: its own entry's, else "defaultConfig"'s, else none.
LensConfigs presetsFor(const FlowStitchSettings& settings, std::string_view model) {
  // The first entry found wins whole, even with no presets in it. getLensConfig differs: it falls
  // back for each lens key separately.
  for (const auto* entry : {settings.entry(model), settings.entry(kDefaultConfigKey)}) {
    if (entry) return entry->lensConfigs;
  }
  return {};
}

// Now on the main queue's wall clock, as the user file stores times.
double nowSinceReferenceDate() {
  return platform::secondsSinceReferenceDate(platform::mainExecutor()->clock().wallNow());
}

}  // namespace

const std::shared_ptr<FlowStitchConfigManager>& FlowStitchConfigManager::shared() {
  // Built once, on the first call; a base URL stored later is not picked up by this store.
  static const auto store = create(platform::Paths::shared().documents(), platform::UrlSession::shared(),
                                   platform::UserDefaults::shared().getString(kBaseURLKey).value_or(""));
  return store;
}

std::shared_ptr<FlowStitchConfigManager> FlowStitchConfigManager::create(std::filesystem::path documents,
                                                                         platform::UrlSession& session,
                                                                         std::string baseURL) {
  // The constructor is private, which rules out make_shared. The store must be owned by a
  // shared_ptr, because fetchStitchConfig uses weak_from_this().
  std::shared_ptr<FlowStitchConfigManager> store(
      new FlowStitchConfigManager(std::move(documents), session, std::move(baseURL)));
  store->ensureUserSettingsFileExists();
  store->loadSettings();
  return store;
}

// An empty base gives an empty address rather than the bare path, which is how fetchStitchConfig
// knows there is nothing to ask.
FlowStitchConfigManager::FlowStitchConfigManager(std::filesystem::path documents, platform::UrlSession& session,
                                                 std::string baseURL)
    : documents_(std::move(documents)),
      session_(session),
      stitchConfigURL_(baseURL.empty() ? "" : baseURL + std::string(kSettingsPath)) {}

std::optional<std::filesystem::path> FlowStitchConfigManager::bundleCloudFileURL() {
  return Bundle::module().path("flow_stitch_settings", "json");
}

void FlowStitchConfigManager::ensureUserSettingsFileExists() {
  std::error_code ignored;
  // An existing file is left alone whatever it holds, so the user's choices survive later starts.
  // An error while checking counts as absent.
  if (std::filesystem::exists(userFileURL(), ignored)) return;
  auto source = std::optional(cloudFileURL());
  if (!std::filesystem::exists(*source, ignored)) source = bundleCloudFileURL();
  if (!source) return;

  const auto settings = readDocument(*source, decodeFlowStitchSettings);
  if (!settings.value) return printLine("User configuration initialization failed: " + settings.error);
  // Only the presets are filled in; the other fields keep their defaults.
  const FlowStitchUserSettings initial{.lensConfigs = presetsFor(*settings.value, platform::deviceModelIdentifier())};
  if (const auto failure = writeJsonDocument(userFileURL(), toJson(initial))) {
    printLine("User configuration initialization failed: " + *failure);
  }
}

// The two documents load independently, so a failure in one does not affect the other. If neither
// the cache nor the bundled document decodes, `cloudSettings_` stays empty and the lookups use
// their last fallbacks.
void FlowStitchConfigManager::loadSettings() {
  if (auto cached = readDocument(cloudFileURL(), decodeFlowStitchSettings); cached.value) {
    cloudSettings_ = std::move(cached.value);
  } else {
    printLine("Failed to load cloud configuration: " + cached.error);
    if (const auto bundled = bundleCloudFileURL()) {
      if (auto fallback = readDocument(*bundled, decodeFlowStitchSettings); fallback.value) {
        cloudSettings_ = std::move(fallback.value);
      } else {
        printLine("Loading the default Bundle configuration failed: " + fallback.error);
      }
    }
  }
  if (auto user = readDocument(userFileURL(), decodeFlowStitchUserSettings); user.value) {
    userSettings_ = std::move(*user.value);
  } else {
    printLine("Failed to load user configuration: " + user.error);
    userSettings_ = {};
  }
}

void FlowStitchConfigManager::fetchStitchConfig() {
  if (stitchConfigURL_.empty()) {
    return printLine("Cloud configuration download skipped: no settings endpoint is set");
  }
  if (const auto last = userSettings_.lastFetchedAt) {
    // With a stamp of 10000, a call at 11800 is 1800 s later and returns, while one at 11801
    // downloads. At 9000 the difference is -1000 and it downloads too, so a clock set back cannot
    // block downloads until it catches up.
    const double elapsed = nowSinceReferenceDate() - *last;
    if (elapsed >= 0 && elapsed <= kFetchInterval) return;
  }
  // The callback holds the store weakly, so a pending download does not keep it alive.
  HttpUtils::fetchConfig(
      stitchConfigURL_,
      [weak = weak_from_this()](HttpUtils::FetchResult result) {
        // All store state belongs to the main thread, so the result moves there before the store
        // is touched; if the store is gone by then, the result is dropped.
        platform::mainExecutor()->post([weak, result = std::move(result)]() mutable {
          if (const auto store = weak.lock()) store->applyDownload(std::move(result));
        });
      },
      session_);
}

void FlowStitchConfigManager::applyDownload(HttpUtils::FetchResult result) {
  if (const auto* error = std::get_if<platform::Error>(&result)) {
    // No time is stamped on a failed transfer, so the next fetch may try again at once, unlike
    // after a rejected document.
    return printLine("Cloud configuration download failed: " + describe(*error));
  }
  updateSettingsFromServer(std::get<std::string>(result));
}

void FlowStitchConfigManager::updateSettingsFromServer(const std::string& data) {
  if (auto downloaded = decodeFlowStitchSettings(data); downloaded.value) {
    // The received bytes are saved as they came, and before the document in memory changes. If the
    // write fails, the old document stays in use and no time is stamped, so the next fetch tries
    // again.
    if (const auto failure = writeDocument(cloudFileURL(), data)) {
      return printLine("Failed to save cloud configuration: " + *failure);
    }
    cloudSettings_ = std::move(downloaded.value);
    // That method stamps the time and saves on its own, so going on would write the user file
    // twice.
    if (userSettings_.isFirstTime) return updateUserSettingsWithCloudConfig();
  } else {
    // Kept out of the cache, yet stamped: the endpoint is asked again only after the usual interval.
    printLine("Cloud configuration rejected: " + downloaded.error);
  }
  auto stamped = userSettings_;
  stamped.lastFetchedAt = nowSinceReferenceDate();
  saveUserSettings(std::move(stamped));
}

void FlowStitchConfigManager::updateUserSettingsWithCloudConfig() {
  auto updated = userSettings_;
  // Replaces the whole preset map instead of merging. `isFirstTime` is not cleared here, so later
  // downloads keep replacing the presets until updateLensISO is called.
  if (cloudSettings_) updated.lensConfigs = presetsFor(*cloudSettings_, platform::deviceModelIdentifier());
  updated.lastFetchedAt = nowSinceReferenceDate();
  saveUserSettings(std::move(updated));
}

void FlowStitchConfigManager::saveUserSettings(FlowStitchUserSettings settings) {
  // Memory changes first: after a failed write the new settings still apply in this process, but
  // the next start loads the old file.
  userSettings_ = std::move(settings);
  if (const auto failure = writeJsonDocument(userFileURL(), toJson(userSettings_))) {
    printLine("Failed to save user configuration: " + *failure);
  }
}

void FlowStitchConfigManager::updateLensISO(std::string_view key, float iso) {
  // The shutter speed may come from any level of the lookup. If only the model's entry has this
  // lens, with ISO 100, a call with 400 stores a user preset of that entry's shutter speed and ISO
  // 400, which later lookups then find first.
  const auto preset = getLensConfig(key);
  auto updated = userSettings_;
  if (preset) {
    updated.lensConfigs[std::string(key)] = {.shutterSpeed = preset->shutterSpeed, .iso = iso};
  } else {
    updated.lensConfigs.erase(std::string(key));
  }
  // Cleared even when no preset was stored, so this call always ends the replacement of presets by
  // downloads.
  updated.isFirstTime = false;
  saveUserSettings(std::move(updated));
}

// The result depends on the document now in `cloudSettings_`, which a download replaces; look it
// up again rather than keeping the pointer.
const DeviceConfig* FlowStitchConfigManager::deviceConfig(std::string_view model) const {
  return cloudSettings_ ? cloudSettings_->entry(model) : nullptr;
}

std::optional<LensConfig> FlowStitchConfigManager::getLensConfig(std::string_view key) const {
  if (const auto own = userSettings_.lensConfigs.find(key); own != userSettings_.lensConfigs.end()) return own->second;
  for (const auto* entry : {deviceConfig(platform::deviceModelIdentifier()), deviceConfig(kDefaultConfigKey)}) {
    if (!entry) continue;
    // An entry that lacks this key does not end the search, so a model's entry can list just the
    // lenses that differ from the default.
    if (const auto preset = entry->lensConfigs.find(key); preset != entry->lensConfigs.end()) return preset->second;
  }
  return std::nullopt;
}

CorrectionConfig FlowStitchConfigManager::getCorrectionConfig() const {
  for (const auto* entry : {deviceConfig(platform::deviceModelIdentifier()), deviceConfig(kDefaultConfigKey)}) {
    // An entry whose correction is not usable is passed over like a missing one.
    if (entry && entry->correctionConfigs.isUsable()) return entry->correctionConfigs;
  }
  return CorrectionConfig::builtIn();
}

Capabilities FlowStitchConfigManager::getDeviceCapabilities() const {
  const auto model = platform::deviceModelIdentifier();
  // An entry without capabilities does not count as an answer; the series rules are tried next.
  if (const auto* own = deviceConfig(model); own && own->capabilities) return *own->capabilities;
  const auto generation = extractMajorVersion(model);
  if (generation && cloudSettings_ && cloudSettings_->seriesRules) {
    for (const auto& rule : *cloudSettings_->seriesRules) {
      // Both bounds are inclusive and a missing one is open: generation 14 fits 12 to 14 and "from
      // 13", but not "up to 13". A rule without bounds fits every generation.
      const bool inRange = (!rule.minMajorVersion || *generation >= *rule.minMajorVersion) &&
                           (!rule.maxMajorVersion || *generation <= *rule.maxMajorVersion);
      // Rules are tried in document order, so a narrow one must stand before a wider one that also
      // fits. A fitting rule without capabilities is skipped.
      if (inRange && rule.capabilities) return *rule.capabilities;
    }
  }
  if (const auto* fallback = deviceConfig(kDefaultConfigKey)) return fallback->capabilities.value_or(Capabilities{});
  return {};
}

}  // namespace vantelle
