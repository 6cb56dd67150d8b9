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

  std::string groupId;                      // identifier of the capture; names the photo series' panorama
  bool isUseSkuSizeModel = false;           // photo series: check each shot for "foreground too small"
  bool isUseLargeAngleModel = false;        // photo series: check each shot for "lines lean too far"
  double allowPitch = defaultAllowPitch;                // pitch limit of the capture screens, degrees (-1: none)
  double allowRoll = defaultAllowRoll;                // roll limit, degrees; the photo and video screens' yaw limit
  double allowAzimuth = 15;                 // kept and coded only; nothing reads it
  double allowVelocity = defaultAllowVelocity;                // flow mode: largest turning rate, rad/s (0: no limit)
  std::int64_t stitchingMinCount = 0;       // fewest photos (flow: keyframes) before a capture may finish
  std::int64_t stitchingMaxCount = 0;       // most photos of a capture (below 1: no limit here)
  std::int64_t maxRecordingSecs = 45;       // flow mode: longest recording, seconds
  double allowLargeAngle = defaultAllowLargeAngle;              // threshold of the "lines lean too far" check, degrees
  double minSkuSizeRatio = defaultMinSkuSizeRatio;             // threshold of the "foreground too small" check, area ratio
  std::int64_t userSelectedStitchingMode = 2;  // 1 video, 3 flow, any other value the photo series
  bool isFirstUse = false;                  // show the shooting-instructions panel on entry
  bool enableUploadVideo = false;           // flow mode: keep the recorded video and offer it in review
  bool enableGEOLocator = false;            // locate at start and write the place into saved photos
  std::string taskGuidePath;                // the host's task guide image; empty: none
  std::int64_t maskStyle = 0;               // photo series: 1 plain, 2 stitched, 3 price tag, 4 display; 0 unset
  std::int64_t compressQuality = 100;       // JPEG quality 0-100 of saved photos; 100: automatic
  bool enableWebp = false;                  // kept and coded only; photos are always JPEG
  bool isClassicWideAngle = false;          // photo series: use the ultra-wide camera when there is one
  bool isVideoWideAngle = false;            // video mode: use the ultra-wide camera
  bool isAllowSelectStitchingMode = false;  // the photo and video screens offer switching to each other
  bool isStitch = true;                     // internal: photo-series shots are stitched (set by validate)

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

  // fromJson of a JSON text; an error for text that is not JSON.
  static Decoded<CameraConfig> fromJsonString(std::string_view text);

 private:
  std::string language_;  // the code last assigned
};

// The coded form: all 25 members, named as the settings. Numbers are as stored (writing fails on NaN).
nlohmann::json toJson(const CameraConfig& config);

// The 21 lines validate() prints for `config`, each "  name: value" with its line feed.
std::string settingsList(const CameraConfig& config);

}  // namespace vantelle
