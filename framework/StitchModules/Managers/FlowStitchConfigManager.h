#pragma once

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "StitchModules/Managers/CameraConfigProvider.h"
#include "StitchModules/Managers/FlowStitchSettings.h"
#include "Utils/HttpUtils.h"
#include "platform/net/UrlSession.h"

namespace vantelle {

// The flow mode's per-device settings store: the device document from the cached download, else the
// framework's resource default, under the per-user file of lens presets that the brightness slider
// writes. Downloads at most every 30 minutes; a download replaces the cache only when it decodes, and
// while the user has not chosen an ISO it also replaces the user's presets by this model's.
//
// Main thread only. A download completes on the main queue, so lookups never see it half applied.
// Every failure is one console line and leaves the store usable.
class FlowStitchConfigManager final : public CameraConfigProvider,
                                      public std::enable_shared_from_this<FlowStitchConfigManager> {
 public:
  static constexpr std::string_view cloudFileName = "flow_stitch_settings.json";
  static constexpr std::string_view userFileName = "flow_stitch_user_settings.json";
  // The document's path on the settings endpoint.
  static constexpr std::string_view kSettingsPath = "/ovra-app/flow_stitch_settings.json";
  // The user-defaults key of the endpoint's base URL ("https://host[:port]"); a host sets it before the
  // flow mode first runs. Without it the store never downloads.
  static constexpr std::string_view kBaseURLKey = "FlowStitchSettingsBaseURL";
  // The least time between two downloads, in seconds.
  static constexpr double kFetchInterval = 1800;

  // The process's store, made on first use: the Documents folder of Paths::shared(), the shared URL
  // session and the base URL from UserDefaults::shared().
  static const std::shared_ptr<FlowStitchConfigManager>& shared();

  // A store keeping its files in `documents` and downloading with `session` from `baseURL` followed by
  // kSettingsPath (no downloads when `baseURL` is empty). Creates the user file when there is none
  // and a source for it, then loads both documents.
  static std::shared_ptr<FlowStitchConfigManager> create(std::filesystem::path documents, platform::UrlSession& session,
                                                         std::string baseURL);

  FlowStitchConfigManager(const FlowStitchConfigManager&) = delete;
  FlowStitchConfigManager& operator=(const FlowStitchConfigManager&) = delete;

  // Downloads the device document unless the last download is at most kFetchInterval old (a stored
  // time in the future counts as due). Returns at once; the result is applied on the main queue.
  void fetchStitchConfig();

  // Stores `iso` as the user's choice for lens `key` with that lens's current shutter speed (no entry
  // when the lens has no preset anywhere); from then on downloads leave the user's presets alone.
  void updateLensISO(std::string_view key, float iso);

  // Lens `key`'s preset: the user's, else this model's, else "defaultConfig"'s; none without one.
  std::optional<LensConfig> getLensConfig(std::string_view key) const override;

  // This model's usable lens correction, else "defaultConfig"'s, else the built-in one.
  CorrectionConfig getCorrectionConfig() const;

  // This model's capabilities, else those of the first series rule for its iPhone generation, else
  // "defaultConfig"'s; the ultra-wide lens is offered when none says otherwise.
  Capabilities getDeviceCapabilities() const;

  // The device document in use; none when neither the cache nor the resource default could be read.
  const std::optional<FlowStitchSettings>& currentCloudSettings() const { return cloudSettings_; }
  // The user settings in use.
  const FlowStitchUserSettings& currentUserSettings() const { return userSettings_; }
  // The document's address; empty when no base URL is set.
  const std::string& stitchConfigURL() const { return stitchConfigURL_; }

 private:
  FlowStitchConfigManager(std::filesystem::path documents, platform::UrlSession& session, std::string baseURL);

  // The files in the Documents folder; empty paths when that folder is not known.
  std::filesystem::path cloudFileURL() const { return documents_.empty() ? documents_ : documents_ / cloudFileName; }
  std::filesystem::path userFileURL() const { return documents_.empty() ? documents_ : documents_ / userFileName; }
  static std::optional<std::filesystem::path> bundleCloudFileURL();

  void ensureUserSettingsFileExists();
  void loadSettings();
  void applyDownload(HttpUtils::FetchResult result);
  void updateSettingsFromServer(const std::string& data);
  void updateUserSettingsWithCloudConfig();
  void saveUserSettings(FlowStitchUserSettings settings);

  // The entry of `model` (or "defaultConfig") in the device document in use; none without.
  const DeviceConfig* deviceConfig(std::string_view model) const;

  const std::filesystem::path documents_;  // where the cache and the user file live
  platform::UrlSession& session_;          // downloads the document
  const std::string stitchConfigURL_;      // empty: no endpoint
  std::optional<FlowStitchSettings> cloudSettings_;
  FlowStitchUserSettings userSettings_;
};

}  // namespace vantelle
