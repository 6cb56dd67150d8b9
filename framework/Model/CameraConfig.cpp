#include "Model/CameraConfig.h"

#include <algorithm>
#include <cmath>

#include "Utils/Console.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/NumberText.h"
#include "platform/foundation/Uuid.h"

namespace vantelle {
namespace {

bool isMaskedStyle(std::int64_t maskStyle) {
  return maskStyle == 1 || maskStyle == 3 || maskStyle == 4;
}

// |limit|, except that -1 (no limit) stays.
double absoluteLimit(double limit) {
  return limit == -1 ? -1 : std::fabs(limit);
}

// `value` within [0, top]; -0 becomes 0.
double clampedTo(double value, double top) {
  return value <= 0 ? 0 : std::min(value, top);
}

// A NaN would pass every clamp unchanged and reach the screens as a limit; the default takes its place.
double orDefault(double value, double fallback) {
  return std::isnan(value) ? fallback : value;
}

void printSettings(std::string_view title, const CameraConfig& config) {
  printLine(title);
  auto list = settingsList(config);
  list.pop_back();  // printLine ends the last line
  printLine(list);
}

}  // namespace

CameraConfig::CameraConfig() : groupId(platform::makeUuidString()) {}

void CameraConfig::setLanguage(std::string code) {
  language_ = std::move(code);
  LocalizationHelper::shared().setLanguage(language_);
}

void CameraConfig::validate() {
  const std::int64_t mode = userSelectedStitchingMode;
  printSettings("CameraConfig ===== before =====", *this);

  if (mode == 1 || mode == 3) {
    isStitch = true;
    isClassicWideAngle = false;
    isUseLargeAngleModel = false;
    isUseSkuSizeModel = false;
  }
  if (mode != 1) isVideoWideAngle = false;
  if (mode != 3) {
    allowVelocity = 0;
    enableUploadVideo = false;
  }

  if (mode == 1) {
    maskStyle = 2;
  } else if (mode == 3) {
    maskStyle = 1;
    isAllowSelectStitchingMode = false;
    stitchingMinCount = std::max<std::int64_t>(stitchingMinCount, 2);
  } else if (isStitch) {
    if (isMaskedStyle(maskStyle)) {
      isStitch = false;
      isUseLargeAngleModel = false;
      isUseSkuSizeModel = false;
      isAllowSelectStitchingMode = false;
    } else {
      maskStyle = 2;
    }
  } else {
    if (maskStyle == 0) maskStyle = 1;
    if (isMaskedStyle(maskStyle)) {
      isUseLargeAngleModel = false;
      isUseSkuSizeModel = false;
      isAllowSelectStitchingMode = false;
    }
  }
  if (isMaskedStyle(maskStyle)) isAllowSelectStitchingMode = false;

  allowRoll = absoluteLimit(orDefault(allowRoll, defaultAllowRoll));
  allowPitch = absoluteLimit(orDefault(allowPitch, defaultAllowPitch));
  allowVelocity = std::fabs(orDefault(allowVelocity, defaultAllowVelocity));
  allowLargeAngle = clampedTo(orDefault(allowLargeAngle, defaultAllowLargeAngle), 90);
  minSkuSizeRatio = clampedTo(orDefault(minSkuSizeRatio, defaultMinSkuSizeRatio), 1);

  printSettings("CameraConfig ===== after =====", *this);
  printLine("CameraConfig ========================\n");
}

std::string CameraConfig::toJsonString() const {
  auto encoded = writeJson(toJson(*this));
  if (!encoded.text) {
    printLine("CameraConfig toJsonString error: " + encoded.error);
    return "";
  }
  return std::move(*encoded.text);
}

std::string settingsList(const CameraConfig& config) {
  std::string list;
  const auto line = [&list](std::string_view name, const std::string& value) {
    list.append("  ").append(name).append(": ").append(value).push_back('\n');
  };
  const auto flag = [](bool value) { return std::string(value ? "true" : "false"); };
  line("groupId", config.groupId);
  line("userSelectedStitchingMode", integerText(config.userSelectedStitchingMode));
  line("maskStyle", integerText(config.maskStyle));
  line("isUseSkuSizeModel", flag(config.isUseSkuSizeModel));
  line("isUseLargeAngleModel", flag(config.isUseLargeAngleModel));
  line("allowLargeAngle", doubleText(config.allowLargeAngle));
  line("minSkuSizeRatio", doubleText(config.minSkuSizeRatio));
  line("allowPitch", doubleText(config.allowPitch));
  line("allowRoll", doubleText(config.allowRoll));
  line("allowAzimuth", doubleText(config.allowAzimuth));
  line("allowVelocity", doubleText(config.allowVelocity));
  line("stitchingMinCount", integerText(config.stitchingMinCount));
  line("stitchingMaxCount", integerText(config.stitchingMaxCount));
  line("maxRecordingSecs", integerText(config.maxRecordingSecs));
  line("isClassicWideAngle", flag(config.isClassicWideAngle));
  line("isVideoWideAngle", flag(config.isVideoWideAngle));
  line("isAllowSelectStitchingMode", flag(config.isAllowSelectStitchingMode));
  line("isFirstUse", flag(config.isFirstUse));
  line("enableGEOLocator", flag(config.enableGEOLocator));
  line("compressQuality", integerText(config.compressQuality));
  line("enableWebp", flag(config.enableWebp));
  return list;
}

}  // namespace vantelle
