#include <cmath>
#include <functional>
#include <limits>
#include <string>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Model/CameraConfig.h"
#include "Sandbox.h"
#include "Utils/LocalizationHelper.h"

namespace vantelle {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
constexpr double kInfinity = std::numeric_limits<double>::infinity();

// Runs validate() with its console lines captured.
void validateQuietly(CameraConfig& config) {
  CaptureStdout();
  config.validate();
  GetCapturedStdout();
}

struct ValidateCase {
  const char* name;
  std::function<void(CameraConfig&)> arrange;  // settings before validate()
  nlohmann::json expected;                     // members expected afterwards; the others are not checked
};

class ValidateTest : public ::testing::TestWithParam<ValidateCase> {};

TEST_P(ValidateTest, NormalisesAndIsStable) {
  CameraConfig config;
  GetParam().arrange(config);
  validateQuietly(config);
  const auto coded = toJson(config);
  for (const auto& [member, value] : GetParam().expected.items()) {
    EXPECT_EQ(coded.at(member), value) << member;
  }
  validateQuietly(config);
  EXPECT_EQ(toJson(config), coded) << "a second validate() changed the settings";
}

const auto photoSeriesMode = [](std::int64_t mode) {
  return [mode](CameraConfig& c) {
    c.userSelectedStitchingMode = mode;
    c.allowVelocity = 2;
    c.enableUploadVideo = true;
    c.isVideoWideAngle = true;
  };
};
const nlohmann::json photoSeriesDefaults = {{"maskStyle", 2},
                                            {"isStitch", true},
                                            {"allowVelocity", 0.0},
                                            {"enableUploadVideo", false},
                                            {"isVideoWideAngle", false}};

INSTANTIATE_TEST_SUITE_P(
    CameraConfig, ValidateTest,
    ::testing::Values(
        ValidateCase{"Mode2", photoSeriesMode(2), photoSeriesDefaults},
        ValidateCase{"Mode0", photoSeriesMode(0), photoSeriesDefaults},
        ValidateCase{"Mode4", photoSeriesMode(4), photoSeriesDefaults},
        ValidateCase{"ModeMinus1", photoSeriesMode(-1), photoSeriesDefaults},
        ValidateCase{"FlowRaisesMinCountToTwo",
                     [](CameraConfig& c) {
                       c.userSelectedStitchingMode = 3;
                       c.maskStyle = 3;
                       c.isAllowSelectStitchingMode = true;
                       c.isUseSkuSizeModel = c.isUseLargeAngleModel = c.isClassicWideAngle = true;
                       c.isVideoWideAngle = c.enableUploadVideo = true;
                       c.allowVelocity = -2;
                     },
                     {{"maskStyle", 1},
                      {"stitchingMinCount", 2},
                      {"isAllowSelectStitchingMode", false},
                      {"isUseSkuSizeModel", false},
                      {"isUseLargeAngleModel", false},
                      {"isClassicWideAngle", false},
                      {"isVideoWideAngle", false},
                      {"enableUploadVideo", true},
                      {"allowVelocity", 2.0}}},
        ValidateCase{"FlowKeepsLargerMinCount",
                     [](CameraConfig& c) {
                       c.userSelectedStitchingMode = 3;
                       c.stitchingMinCount = 5;
                     },
                     {{"stitchingMinCount", 5}}},
        ValidateCase{"VideoForcesStyle2AndKeepsModeSwitch",
                     [](CameraConfig& c) {
                       c.userSelectedStitchingMode = 1;
                       c.maskStyle = 4;
                       c.isStitch = false;
                       c.isAllowSelectStitchingMode = c.isClassicWideAngle = c.isVideoWideAngle = true;
                     },
                     {{"maskStyle", 2},
                      {"isStitch", true},
                      {"isAllowSelectStitchingMode", true},
                      {"isClassicWideAngle", false},
                      {"isVideoWideAngle", true}}},
        ValidateCase{"PriceTagStyleStopsStitching",
                     [](CameraConfig& c) {
                       c.maskStyle = 3;
                       c.isUseSkuSizeModel = c.isUseLargeAngleModel = c.isAllowSelectStitchingMode = true;
                     },
                     {{"maskStyle", 3},
                      {"isStitch", false},
                      {"isUseSkuSizeModel", false},
                      {"isUseLargeAngleModel", false},
                      {"isAllowSelectStitchingMode", false}}},
        ValidateCase{
            "UnknownStyleWhileStitching", [](CameraConfig& c) { c.maskStyle = 7; }, {{"maskStyle", 2}}},
        ValidateCase{"UnknownStyleWithoutStitchingStays",
                     [](CameraConfig& c) {
                       c.maskStyle = 7;
                       c.isStitch = false;
                       c.isAllowSelectStitchingMode = c.isUseSkuSizeModel = true;
                     },
                     {{"maskStyle", 7}, {"isAllowSelectStitchingMode", true}, {"isUseSkuSizeModel", true}}},
        ValidateCase{
            "UnsetStyleWithoutStitchingBecomesPlain",
            [](CameraConfig& c) {
              c.isStitch = false;
              c.isAllowSelectStitchingMode = c.isUseLargeAngleModel = true;
            },
            {{"maskStyle", 1}, {"isAllowSelectStitchingMode", false}, {"isUseLargeAngleModel", false}}},
        ValidateCase{"LimitsMadePositive",
                     [](CameraConfig& c) {
                       c.allowRoll = -30;
                       c.allowPitch = -1.5;
                     },
                     {{"allowRoll", 30.0}, {"allowPitch", 1.5}}},
        ValidateCase{"MinusOneMeansNoLimit",
                     [](CameraConfig& c) { c.allowRoll = c.allowPitch = -1; },
                     {{"allowRoll", -1.0}, {"allowPitch", -1.0}}},
        ValidateCase{"ThresholdsClampedHigh",
                     [](CameraConfig& c) {
                       c.allowLargeAngle = 120;
                       c.minSkuSizeRatio = 1.5;
                     },
                     {{"allowLargeAngle", 90.0}, {"minSkuSizeRatio", 1.0}}},
        ValidateCase{"ThresholdsClampedLow",
                     [](CameraConfig& c) {
                       c.allowLargeAngle = -5;
                       c.minSkuSizeRatio = -0.2;
                     },
                     {{"allowLargeAngle", 0.0}, {"minSkuSizeRatio", 0.0}}},
        ValidateCase{"NaNLimitsBecomeDefaults",
                     [](CameraConfig& c) {
                       c.userSelectedStitchingMode = 3;
                       c.allowPitch = c.allowRoll = c.allowVelocity = c.allowLargeAngle = c.minSkuSizeRatio =
                           kNaN;
                     },
                     {{"allowPitch", 45.0},
                      {"allowRoll", 45.0},
                      {"allowVelocity", 0.0},
                      {"allowLargeAngle", 20.0},
                      {"minSkuSizeRatio", 0.3}}},
        ValidateCase{"InfinitiesFollowTheRules",
                     [](CameraConfig& c) {
                       c.userSelectedStitchingMode = 3;
                       c.allowRoll = c.allowVelocity = -kInfinity;
                       c.allowLargeAngle = kInfinity;
                       c.minSkuSizeRatio = -kInfinity;
                     },
                     {{"allowRoll", kInfinity},
                      {"allowVelocity", kInfinity},
                      {"allowLargeAngle", 90.0},
                      {"minSkuSizeRatio", 0.0}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CameraConfigTest, PhotoSeriesNeverStitchesAgainOnceStopped) {
  CameraConfig config;
  config.maskStyle = 3;
  validateQuietly(config);
  config.maskStyle = 2;
  validateQuietly(config);
  EXPECT_FALSE(config.isStitch);
  EXPECT_EQ(config.maskStyle, 2);
}

// The 21 lines of a default configuration with `maskStyle`, as validate() prints them.
std::string defaultSettingsList(const std::string& maskStyle) {
  return "  groupId: G\n  userSelectedStitchingMode: 2\n  maskStyle: " + maskStyle +
         "\n  isUseSkuSizeModel: false\n  isUseLargeAngleModel: false\n  allowLargeAngle: 20.0\n"
         "  minSkuSizeRatio: 0.3\n  allowPitch: 45.0\n  allowRoll: 45.0\n  allowAzimuth: 15.0\n"
         "  allowVelocity: 0.0\n  stitchingMinCount: 0\n  stitchingMaxCount: 0\n  maxRecordingSecs: 45\n"
         "  isClassicWideAngle: false\n  isVideoWideAngle: false\n  isAllowSelectStitchingMode: false\n"
         "  isFirstUse: false\n  enableGEOLocator: false\n  compressQuality: 100\n  enableWebp: false\n";
}

TEST(CameraConfigTest, PrintsTheSettingsBeforeAndAfter) {
  CameraConfig config;
  config.groupId = "G";
  CaptureStdout();
  config.validate();
  EXPECT_EQ(GetCapturedStdout(), "CameraConfig ===== before =====\n" + defaultSettingsList("0") +
                                     "CameraConfig ===== after =====\n" + defaultSettingsList("2") +
                                     "CameraConfig ========================\n\n");
}

TEST(CameraConfigTest, SettingsListWritesNumbersWithoutLocale) {
  CameraConfig config;
  config.allowPitch = 1000000;
  config.allowRoll = -0.25;
  config.allowAzimuth = 1e20;
  config.allowVelocity = kNaN;
  const auto list = settingsList(config);
  EXPECT_THAT(list, HasSubstr("  allowPitch: 1000000.0\n"));
  EXPECT_THAT(list, HasSubstr("  allowRoll: -0.25\n"));
  EXPECT_THAT(list, HasSubstr("  allowAzimuth: 1e+20\n"));
  EXPECT_THAT(list, HasSubstr("  allowVelocity: nan\n"));
}

TEST(CameraConfigTest, StitchingModeFollowsTheSelection) {
  const std::pair<std::int64_t, StitchingMode> cases[] = {
      {1, StitchingMode::video},   {3, StitchingMode::flow},     {2, StitchingMode::classic},
      {0, StitchingMode::classic}, {-1, StitchingMode::classic}, {4, StitchingMode::classic}};
  for (const auto& [selected, mode] : cases) {
    CameraConfig config;
    config.userSelectedStitchingMode = selected;
    EXPECT_EQ(config.stitchingMode(), mode) << selected;
  }
}

TEST(CameraConfigJsonTest, DefaultTextHasAllMembersCompactly) {
  CameraConfig config;
  const auto text = config.toJsonString();
  EXPECT_EQ(text.find_first_of(" \n\t"), std::string::npos) << text;
  const auto parsed = nlohmann::json::parse(text);
  EXPECT_EQ(parsed.size(), 25u);
  EXPECT_EQ(parsed, toJson(config));
  EXPECT_EQ(parsed.at("groupId").get<std::string>().size(), 36u);
  EXPECT_EQ(parsed.at("isStitch"), true);
}

TEST(CameraConfigJsonTest, RoundTripKeepsEverySetting) {
  CameraConfig config;
  config.allowPitch = 0.1 + 0.2;
  config.allowAzimuth = -1e-300;
  config.stitchingMaxCount = std::numeric_limits<std::int64_t>::min();
  config.taskGuidePath = "/guides/\"aisle\" 7 – 果汁.png";
  config.isStitch = false;
  config.maskStyle = 4;
  const auto decoded = CameraConfig::fromJsonString(config.toJsonString());
  ASSERT_TRUE(decoded.value) << decoded.error;
  EXPECT_EQ(toJson(*decoded.value), toJson(config));
}

TEST(CameraConfigJsonTest, NonFiniteNumberGivesEmptyTextAndReason) {
  CameraConfig config;
  config.allowPitch = kNaN;
  CaptureStdout();
  EXPECT_EQ(config.toJsonString(), "");
  EXPECT_EQ(GetCapturedStdout(), "CameraConfig toJsonString error: allowPitch: nan is not a JSON number\n");
}

struct DecodeCase {
  const char* text;
  const char* failingMember;  // null: decoding succeeds
};

TEST(CameraConfigJsonTest, DecodingTakesEachTypeOnlyAsItself) {
  const DecodeCase cases[] = {
      {R"({"maskStyle": 2})", nullptr},
      {R"({"maskStyle": -9223372036854775808})", nullptr},
      {R"({"maskStyle": "2"})", "maskStyle"},
      {R"({"maskStyle": 2.0})", "maskStyle"},
      {R"({"maskStyle": 2e0})", "maskStyle"},
      {R"({"maskStyle": true})", "maskStyle"},
      {R"({"maskStyle": 9223372036854775808})", "maskStyle"},
      {R"({"allowPitch": 30})", nullptr},
      {R"({"allowPitch": 30.5})", nullptr},
      {R"({"allowPitch": "30"})", "allowPitch"},
      {R"({"allowPitch": false})", "allowPitch"},
      {R"({"isFirstUse": 1})", "isFirstUse"},
      {R"({"isFirstUse": "true"})", "isFirstUse"},
      {R"({"taskGuidePath": 5})", "taskGuidePath"},
      {R"({"groupId": ["G"]})", "groupId"},
      {R"({"language": {}})", "language"},
      {R"({"somethingElse": [1, "x"]})", nullptr},
  };
  for (const auto& [text, failingMember] : cases) {
    const auto decoded = CameraConfig::fromJsonString(text);
    if (failingMember) {
      EXPECT_FALSE(decoded.value) << text;
      EXPECT_THAT(decoded.error, HasSubstr(failingMember)) << text;
    } else {
      EXPECT_TRUE(decoded.value) << text << ": " << decoded.error;
    }
  }
}

TEST(CameraConfigJsonTest, MissingAndNullMembersKeepDefaults) {
  const auto empty = CameraConfig::fromJsonString("{}");
  const auto nulls =
      CameraConfig::fromJsonString(R"({"groupId": null, "isStitch": null, "allowPitch": null})");
  ASSERT_TRUE(empty.value && nulls.value);
  CameraConfig defaults;
  for (const auto* decoded : {&*empty.value, &*nulls.value}) {
    auto coded = toJson(*decoded);
    EXPECT_EQ(coded.at("groupId").get<std::string>().size(), 36u);
    EXPECT_NE(coded.at("groupId"), toJson(defaults).at("groupId"));
    coded["groupId"] = defaults.groupId;
    EXPECT_EQ(coded, toJson(defaults));
  }
  EXPECT_NE(empty.value->groupId, nulls.value->groupId);
}

TEST(CameraConfigJsonTest, DecodingReadsIsStitchAndLanguageWithoutSwitching) {
  auto& localization = LocalizationHelper::shared();
  const auto before = localization.language();
  const auto decoded = CameraConfig::fromJsonString(R"({"isStitch": false, "language": "th"})");
  ASSERT_TRUE(decoded.value);
  EXPECT_FALSE(decoded.value->isStitch);
  EXPECT_EQ(decoded.value->language(), "th");
  EXPECT_EQ(localization.language(), before);
}

TEST(CameraConfigJsonTest, TextThatIsNotAnObjectIsRefused) {
  for (const char* text : {"[1]", "\"config\"", "{\"maskStyle\":", ""}) {
    const auto decoded = CameraConfig::fromJsonString(text);
    EXPECT_FALSE(decoded.value) << text;
    EXPECT_FALSE(decoded.error.empty()) << text;
  }
}

TEST(CameraConfigTest, AssigningTheLanguageSwitchesTheInterface) {
  CameraConfig config;
  config.setLanguage("en");
  EXPECT_EQ(LocalizationHelper::shared().language(), CameraSDKLanguage::English);
  config.setLanguage("");
  EXPECT_EQ(LocalizationHelper::shared().currentLanguageCode(), test::kSandboxSystemLanguage);
  EXPECT_EQ(config.language(), "");
}

}  // namespace
}  // namespace vantelle
