#include "Utils/CameraSDKLanguage.h"

namespace vantelle {

std::string_view code(CameraSDKLanguage language) {
  switch (language) {
    case CameraSDKLanguage::Chinese: return "zh-Hans";
    case CameraSDKLanguage::English: return "en";
    case CameraSDKLanguage::Thai: return "th";
    case CameraSDKLanguage::Portugal: return "pt-BR";
    case CameraSDKLanguage::Spain: return "es";
    case CameraSDKLanguage::Myanmar: return "my-MM";
    case CameraSDKLanguage::ChinsesHant: return "zh-Hant";
    case CameraSDKLanguage::Italy: return "it";
    case CameraSDKLanguage::French: return "fr-CA";
  }
  return "en";
}

std::optional<CameraSDKLanguage> cameraSDKLanguage(long long value) {
  if (value < 0 || value >= static_cast<long long>(kAllCameraSDKLanguages.size())) return std::nullopt;
  return static_cast<CameraSDKLanguage>(value);
}

}  // namespace vantelle
