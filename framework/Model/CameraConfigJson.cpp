#include "Model/CameraConfig.h"

#include "Utils/JsonReader.h"
#include "platform/foundation/Uuid.h"

namespace vantelle {

nlohmann::json toJson(const CameraConfig& config) {
  return {
      {"groupId", config.groupId},
      {"isUseSkuSizeModel", config.isUseSkuSizeModel},
      {"isUseLargeAngleModel", config.isUseLargeAngleModel},
      {"allowPitch", config.allowPitch},
      {"allowRoll", config.allowRoll},
      {"allowAzimuth", config.allowAzimuth},
      {"allowVelocity", config.allowVelocity},
      {"isStitch", config.isStitch},
      {"stitchingMinCount", config.stitchingMinCount},
      {"stitchingMaxCount", config.stitchingMaxCount},
      {"maxRecordingSecs", config.maxRecordingSecs},
      {"isAllowSelectStitchingMode", config.isAllowSelectStitchingMode},
      {"userSelectedStitchingMode", config.userSelectedStitchingMode},
      {"isFirstUse", config.isFirstUse},
      {"enableUploadVideo", config.enableUploadVideo},
      {"enableGEOLocator", config.enableGEOLocator},
      {"taskGuidePath", config.taskGuidePath},
      {"language", config.language()},
      {"maskStyle", config.maskStyle},
      {"compressQuality", config.compressQuality},
      {"enableWebp", config.enableWebp},
      {"isClassicWideAngle", config.isClassicWideAngle},
      {"isVideoWideAngle", config.isVideoWideAngle},
      {"allowLargeAngle", config.allowLargeAngle},
      {"minSkuSizeRatio", config.minSkuSizeRatio},
  };
}

void readJson(const nlohmann::json& coded, const std::string& path, CameraConfig& config) {
  const JsonObjectReader members(coded, path);
  // Read in this order, so that of several wrong members the same one is always reported.
  members.optional("groupId", config.groupId);
  members.optional("isUseSkuSizeModel", config.isUseSkuSizeModel);
  members.optional("isUseLargeAngleModel", config.isUseLargeAngleModel);
  members.optional("allowLargeAngle", config.allowLargeAngle);
  members.optional("minSkuSizeRatio", config.minSkuSizeRatio);
  members.optional("allowPitch", config.allowPitch);
  members.optional("allowRoll", config.allowRoll);
  members.optional("allowAzimuth", config.allowAzimuth);
  members.optional("allowVelocity", config.allowVelocity);
  members.optional("isStitch", config.isStitch);
  members.optional("stitchingMinCount", config.stitchingMinCount);
  members.optional("stitchingMaxCount", config.stitchingMaxCount);
  members.optional("maxRecordingSecs", config.maxRecordingSecs);
  members.optional("userSelectedStitchingMode", config.userSelectedStitchingMode);
  members.optional("isFirstUse", config.isFirstUse);
  members.optional("enableUploadVideo", config.enableUploadVideo);
  members.optional("enableGEOLocator", config.enableGEOLocator);
  members.optional("taskGuidePath", config.taskGuidePath);
  members.optional("language", config.language_);
  members.optional("maskStyle", config.maskStyle);
  members.optional("compressQuality", config.compressQuality);
  members.optional("enableWebp", config.enableWebp);
  members.optional("isClassicWideAngle", config.isClassicWideAngle);
  members.optional("isVideoWideAngle", config.isVideoWideAngle);
  members.optional("isAllowSelectStitchingMode", config.isAllowSelectStitchingMode);
}

Decoded<CameraConfig> CameraConfig::fromJson(const nlohmann::json& coded) { return decodeJson<CameraConfig>(coded); }

Decoded<CameraConfig> CameraConfig::fromJsonString(std::string_view text) { return decodeJsonText<CameraConfig>(text); }

}  // namespace vantelle
