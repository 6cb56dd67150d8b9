#pragma once

#include <array>
#include <optional>
#include <string_view>

namespace vantelle {

// The interface languages; the value is the one kept in the user defaults.
enum class CameraSDKLanguage : int {
  Chinese = 0,      // "zh-Hans"
  English = 1,      // "en"
  Thai = 2,         // "th"
  Portugal = 3,     // "pt-BR"
  Spain = 4,        // "es"
  Myanmar = 5,      // "my-MM"
  ChinsesHant = 6,  // "zh-Hant"
  Italy = 7,        // "it"
  French = 8,       // "fr-CA"
};

// Every language in value order.
inline constexpr std::array<CameraSDKLanguage, 9> kAllCameraSDKLanguages{
    CameraSDKLanguage::Chinese,     CameraSDKLanguage::English, CameraSDKLanguage::Thai,
    CameraSDKLanguage::Portugal,    CameraSDKLanguage::Spain,   CameraSDKLanguage::Myanmar,
    CameraSDKLanguage::ChinsesHant, CameraSDKLanguage::Italy,   CameraSDKLanguage::French};

// The language code of `language`, which also names its ".lproj" folder of string tables.
std::string_view code(CameraSDKLanguage language);

// The language of value `value`: 0 to 8; none otherwise.
std::optional<CameraSDKLanguage> cameraSDKLanguage(long long value);

}  // namespace vantelle
