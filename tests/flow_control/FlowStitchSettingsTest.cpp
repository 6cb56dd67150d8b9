#include <gtest/gtest.h>

#include "StitchModules/Managers/FlowStitchSettings.h"
#include "Utils/JsonCoding.h"
#include "foundation/TempFolder.h"
#include "platform/foundation/Device.h"

namespace vantelle {
namespace {

constexpr const char* kCorrection =
    R"("correctionConfigs": {"intrinsic": [1,0,0,0,1,0,0,0,1], "coeffs": [0,0,0,0,0], "mode": 0})";

// A device document whose "defaultConfig" entry has the given lens presets.
std::string documentWithPresets(const std::string& presets) {
  return R"({"deviceConfigs": {"defaultConfig": {"lensConfigs": {)" + presets + "}, " + kCorrection + "}}}";
}

TEST(FlowStitchSettingsTest, DecodesEveryMemberAndIgnoresUnknownOnes) {
  const auto decoded = decodeFlowStitchSettings(R"({
    "deviceConfigs": {
      "iPhone15,2": {"lensConfigs": {"wide": {"shutterSpeed": 0.004, "iso": 320, "note": "x"}},
                     "correctionConfigs": {"intrinsic": [1,2,3,4,5,6,7,8,9], "coeffs": [0.1,0,0,0,0], "mode": 2},
                     "capabilities": {"isSupportUltraWide": false}}},
    "seriesRules": [{"minMajorVersion": 12}, {"maxMajorVersion": 11, "capabilities": {"isSupportUltraWide": true}}],
    "version": 3})");
  ASSERT_TRUE(decoded.value) << decoded.error;
  const FlowStitchSettings expected{
      .deviceConfigs =
          {{"iPhone15,2", DeviceConfig{.lensConfigs = {{"wide", LensConfig{0.004f, 320}}},
                                       .correctionConfigs = {{1, 2, 3, 4, 5, 6, 7, 8, 9}, {0.1f, 0, 0, 0, 0}, 2},
                                       .capabilities = Capabilities{false}}}},
      .seriesRules = std::vector<SeriesRule>{{.minMajorVersion = 12},
                                             {.maxMajorVersion = 11, .capabilities = Capabilities{true}}}};
  EXPECT_EQ(*decoded.value, expected);
}

TEST(FlowStitchSettingsTest, AnyMissingOrMistypedMemberRejectsTheWholeDocument) {
  const std::string wide = R"("wide": {"shutterSpeed": 0.002, "iso": 400})";
  const struct {
    const char* name;
    std::string text;
  } documents[] = {
      {"no deviceConfigs", R"({"seriesRules": []})"},
      {"deviceConfigs an array", R"({"deviceConfigs": []})"},
      {"entry without correctionConfigs",
       R"({"deviceConfigs": {"iPhone15,2": {"lensConfigs": {}}, "defaultConfig": {"lensConfigs": {}, )" +
           std::string(kCorrection) + "}}}"},
      {"entry without lensConfigs", R"({"deviceConfigs": {"defaultConfig": {)" + std::string(kCorrection) + "}}}"},
      {"preset without iso", documentWithPresets(R"("wide": {"shutterSpeed": 0.002})")},
      {"shutter speed as text", documentWithPresets(R"("wide": {"shutterSpeed": "0.002", "iso": 400})")},
      {"shutter speed beyond a float", documentWithPresets(R"("wide": {"shutterSpeed": 1e39, "iso": 400})")},
      {"intrinsic with a text",
       R"({"deviceConfigs": {"defaultConfig": {"lensConfigs": {}, "correctionConfigs": {"intrinsic": ["1"], "coeffs": [], "mode": 0}}}})"},
      {"mode with a fraction",
       R"({"deviceConfigs": {"defaultConfig": {"lensConfigs": {}, "correctionConfigs": {"intrinsic": [], "coeffs": [], "mode": 1.5}}}})"},
      {"capabilities without their flag",
       R"({"deviceConfigs": {"defaultConfig": {"lensConfigs": {}, "capabilities": {}, )" + std::string(kCorrection) +
           "}}}"},
      {"seriesRules an object", R"({"deviceConfigs": {}, "seriesRules": {}})"},
      {"rule bound as text", R"({"deviceConfigs": {}, "seriesRules": [{"minMajorVersion": "12"}]})"},
      {"truncated", documentWithPresets(wide).substr(0, 40)},
      {"not JSON", "<html>502 Bad Gateway</html>"},
      {"empty", ""},
  };
  for (const auto& d : documents) {
    const auto decoded = decodeFlowStitchSettings(d.text);
    EXPECT_FALSE(decoded.value) << d.name;
    EXPECT_FALSE(decoded.error.empty()) << d.name;
  }
  EXPECT_TRUE(decodeFlowStitchSettings(documentWithPresets(wide)).value);
}

TEST(FlowStitchSettingsTest, UserFileIsStrictAndMayLackOnlyTheDownloadTime) {
  const auto noDownload = decodeFlowStitchUserSettings(R"({"lensConfigs": {}, "isFirstTime": true})");
  ASSERT_TRUE(noDownload.value) << noDownload.error;
  EXPECT_EQ(*noDownload.value, FlowStitchUserSettings{});
  for (const char* text :
       {R"({"lensConfigs": {}})", R"({"isFirstTime": false})", R"({"lensConfigs": {}, "isFirstTime": 1})",
        R"({"lensConfigs": {}, "isFirstTime": true, "lastFetchedAt": "2024-01-01"})"}) {
    EXPECT_FALSE(decodeFlowStitchUserSettings(text).value) << text;
  }
}

TEST(FlowStitchSettingsTest, UserFileReadsBackWhatItWrites) {
  const FlowStitchUserSettings settings{.lensConfigs = {{"wide", {0.002f, 800}}, {"telephoto", {0.01f, 50}}},
                                        .lastFetchedAt = 757382400.25,
                                        .isFirstTime = false};
  const auto text = writeJson(toJson(settings)).text.value();
  EXPECT_NE(text.find(R"("wide":{"iso":800.0,"shutterSpeed":0.002})"), std::string::npos) << text;
  EXPECT_EQ(decodeFlowStitchUserSettings(text).value, settings);
  EXPECT_EQ(writeJson(toJson(FlowStitchUserSettings{})).text, R"({"isFirstTime":true,"lensConfigs":{}})");
}

TEST(FlowStitchSettingsTest, PresetsTheCameraCannotUseAreDropped) {
  const struct {
    const char* shutterSpeed;
    bool kept;
  } cases[] = {
      {"0.002", true},    {"1", true},       {"9.3132257e-10", true},  // reciprocal 2^30
      {"4.6e-10", false},                                              // reciprocal beyond 2^31
      {"1e-12", false},   {"1e-45", false},  // the reciprocal of the smallest float is infinite
      {"0", false},       {"-0.002", false},
  };
  for (const auto& c : cases) {
    const std::string preset = std::string(R"({"shutterSpeed": )") + c.shutterSpeed + R"(, "iso": 400})";
    const auto document =
        decodeFlowStitchSettings(documentWithPresets(R"("wide": )" + preset + R"(, "tele": )" + preset));
    ASSERT_TRUE(document.value) << c.shutterSpeed << ": " << document.error;
    EXPECT_EQ(document.value->deviceConfigs.at("defaultConfig").lensConfigs.size(), c.kept ? 2u : 0u) << c.shutterSpeed;
    const auto user =
        decodeFlowStitchUserSettings(R"({"isFirstTime": false, "lensConfigs": {"wide": )" + preset + "}}");
    ASSERT_TRUE(user.value) << c.shutterSpeed;
    EXPECT_EQ(user.value->lensConfigs.count("wide"), c.kept ? 1u : 0u) << c.shutterSpeed;
  }
}

TEST(FlowStitchSettingsTest, ACorrectionIsUsableWithNineAndFiveNumbersAndA32BitMode) {
  const auto builtIn = CorrectionConfig::builtIn();
  EXPECT_EQ(builtIn, (CorrectionConfig{{1, 0, 0, 0, 1, 0, 0, 0, 1}, {0, 0, 0, 0, 0}, 0}));
  const struct {
    const char* name;
    CorrectionConfig correction;
    bool usable;
  } cases[] = {
      {"built-in", builtIn, true},
      {"8 intrinsic", {std::vector<float>(8, 1.0f), builtIn.coeffs, 0}, false},
      {"10 intrinsic", {std::vector<float>(10, 1.0f), builtIn.coeffs, 0}, false},
      {"4 coefficients", {builtIn.intrinsic, std::vector<float>(4, 0.0f), 0}, false},
      {"mode -2^31", {builtIn.intrinsic, builtIn.coeffs, -2147483648LL}, true},
      {"mode 2^31 - 1", {builtIn.intrinsic, builtIn.coeffs, 2147483647LL}, true},
      {"mode 2^31", {builtIn.intrinsic, builtIn.coeffs, 2147483648LL}, false},
      {"mode -2^31 - 1", {builtIn.intrinsic, builtIn.coeffs, -2147483649LL}, false},
  };
  for (const auto& c : cases) EXPECT_EQ(c.correction.isUsable(), c.usable) << c.name;
}

TEST(FlowStitchSettingsTest, TheShippedDefaultServesEveryMachineThroughItsFallbackEntry) {
  const auto shipped =
      decodeFlowStitchSettings(platform::test::readText(VANTELLE_SOURCE_DIR "/resources/flow_stitch_settings.json"));
  ASSERT_TRUE(shipped.value) << shipped.error;
  EXPECT_EQ(shipped.value->entry(platform::deviceModelIdentifier()), nullptr);
  const auto* fallback = shipped.value->entry(kDefaultConfigKey);
  ASSERT_NE(fallback, nullptr);
  EXPECT_TRUE(fallback->correctionConfigs.isUsable());
  for (const auto lens : allLensTypes) EXPECT_EQ(fallback->lensConfigs.count(rawValue(lens)), 1u) << rawValue(lens);
}

TEST(FlowStitchSettingsTest, MajorVersionIsTheIPhoneGeneration) {
  const struct {
    const char* model;
    std::optional<std::int64_t> version;
  } cases[] = {
      {"iPhone15,2", 15},
      {"iPhone11,8", 11},
      {"iPhone9,1", 9},
      {"iPhone15", 15},
      {"15", 15},
      {"+15,1", 15},
      {"-3,1", -3},
      {"iPhoneiPhone9,1", 9},
      {"iPad13,4", std::nullopt},
      {"x86_64", std::nullopt},
      {"arm64", std::nullopt},
      {"iPhone,1", std::nullopt},
      {"", std::nullopt},
      {"+-3", std::nullopt},
      {"iPhone 9,1", std::nullopt},
      {"iPhone99999999999999999999,1", std::nullopt},
      {"iPiPhonehone9,1", std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(extractMajorVersion(c.model), c.version) << c.model;
}

}  // namespace
}  // namespace vantelle
