#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "Model/StitchingMode.h"
#include "Utils/JsonCoding.h"

namespace vantelle {

// The host's configuration of one capture. The entry controller holds it by shared pointer and hands
// the same instance to every screen; it normalises it once with validate() before any screen reads it.
// Setters store values unchecked; only the language has a side effect. Not thread-safe: the main
// thread owns it.
class CameraConfig {
 public:
  // Defaults of the limits, which validate() also puts in place of a NaN.
  static constexpr double defaultAllowPitch = 45;
  static constexpr double defaultAllowRoll = 45;
  static constexpr double defaultAllowVelocity = 0;
  static constexpr double defaultAllowLargeAngle = 20;
  static constexpr double defaultMinSkuSizeRatio = 0.3;

  // Every setting at its default and a fresh UUID text in groupId; the interface language is untouched.
  CameraConfig();

  std::string groupId;                              // the capture's id; names the photo series' panorama
  bool isUseSkuSizeModel = false;                   // photo series: "foreground too small" check
  bool isUseLargeAngleModel = false;                // photo series: "lines lean too far" check
  double allowPitch = defaultAllowPitch;            // pitch limit of the screens, degrees (-1: none)
  double allowRoll = defaultAllowRoll;              // roll limit, degrees; also the yaw limit
  double allowAzimuth = 15;                         // kept and coded only; nothing reads it
  double allowVelocity = defaultAllowVelocity;      // flow: largest turning rate, rad/s (0: none)
  std::int64_t stitchingMinCount = 0;               // fewest photos (flow: keyframes) to finish
  std::int64_t stitchingMaxCount = 0;               // most photos (below 1: no limit here)
  std::int64_t maxRecordingSecs = 45;               // flow: longest recording, seconds
  double allowLargeAngle = defaultAllowLargeAngle;  // "lines lean too far" threshold, degrees
  double minSkuSizeRatio = defaultMinSkuSizeRatio;  // "foreground too small" threshold, area ratio
  std::int64_t userSelectedStitchingMode = 2;       // 1 video, 3 flow, any other the photo series
  bool isFirstUse = false;                          // show the shooting instructions on entry
  bool enableUploadVideo = false;                   // flow: keep the video and offer it in review
  bool enableGEOLocator = false;                    // locate at start; write the place into photos
  std::string taskGuidePath;                        // the host's task guide image; empty: none
  std::int64_t maskStyle = 0;                       // 1 plain, 2 stitched, 3 price tag, 4 display; 0 unset
  std::int64_t compressQuality = 100;               // JPEG quality 0-100 of photos; 100: automatic
  bool enableWebp = false;                          // kept and coded only; photos are always JPEG
  bool isClassicWideAngle = false;                  // photo series: ultra-wide camera when present
  bool isVideoWideAngle = false;                    // video mode: ultra-wide camera
  bool isAllowSelectStitchingMode = false;          // photo and video screens offer each other
  bool isStitch = true;                             // internal: photo-series shots are stitched

  // The interface language code last assigned; nothing reads it back.
  const std::string& language() const { return language_; }

  // Stores `code` and switches the interface language to it (LocalizationHelper::setLanguage), on every
  // assignment, the same or an empty code included.
  void setLanguage(std::string code);

  // The mode userSelectedStitchingMode selects.
  StitchingMode stitchingMode() const { return stitchingModeFor(userSelectedStitchingMode); }

  // Makes the settings agree with the selected mode and clamps the limits, printing the settings before
  // and after to standard output. A second call changes nothing.
  void validate();

  // The same normalisation under the name the screens use.
  void normalizeConfiguration() { validate(); }

  // The coded form as compact JSON text; the empty text, after printing the reason, when a number is
  // not finite.
  std::string toJsonString() const;

  // A configuration from its coded form: defaults for missing and null members (a fresh groupId),
  // an error for a member of the wrong type. Neither normalises nor switches the language.
  static Decoded<CameraConfig> fromJson(const nlohmann::json& coded);

  // fromJson of a JSON text; an error for text that is not JSON or not within bounded_json's limits.
  static Decoded<CameraConfig> fromJsonString(std::string_view text);

 private:
  friend void readJson(const nlohmann::json& coded, const std::string& path, CameraConfig& config);

  std::string language_;  // the code last assigned
};

// Reads the coded form into `config` (the members of fromJson); throws JsonReadError naming `path`.
void readJson(const nlohmann::json& coded, const std::string& path, CameraConfig& config);

// The coded form: all 25 members, named as the settings. Numbers are as stored (writing fails on NaN).
nlohmann::json toJson(const CameraConfig& config);

// The 21 lines validate() prints for `config`, each "  name: value" with its line feed.
std::string settingsList(const CameraConfig& config);

}  // namespace vantelle
