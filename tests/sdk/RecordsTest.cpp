#include <gtest/gtest.h>

#include "Model/ShotRecords.h"
#include "Model/StitchingLog.h"
#include "Model/Watermark.h"
#include "Tools/ThermalMonitor.h"

namespace vantelle {
namespace {

TEST(CVHandlerTypeTest, OnlyTheFourEngineActionsHaveACase) {
  const std::pair<std::int32_t, std::optional<CVHandlerType>> cases[] = {
      {0, CVHandlerType::track},  {1, CVHandlerType::take}, {2, CVHandlerType::retake},
      {4, CVHandlerType::finish}, {3, std::nullopt},        {5, std::nullopt},
      {-1, std::nullopt}};
  for (const auto& [raw, type] : cases) {
    EXPECT_EQ(cvHandlerType(raw), type) << raw;
    if (type) {
      EXPECT_EQ(rawValue(*type), raw);
    }
  }
  EXPECT_EQ(handleTypeForAction(3), CVHandlerType::track);
  EXPECT_EQ(handleTypeForAction(4), CVHandlerType::finish);
}

TEST(ThermalLevelTest, TextsAreExactAndCaseSensitive) {
  using Level = ThermalMonitor::ThermalLevel;
  const std::pair<Level, const char*> cases[] = {{Level::nominal, "NORMAL"},
                                                 {Level::fair, "FAIR"},
                                                 {Level::serious, "SERIOUS"},
                                                 {Level::critical, "CRITICAL"}};
  for (const auto& [level, text] : cases) {
    EXPECT_EQ(rawValue(level), text);
    EXPECT_EQ(thermalLevel(text), level);
  }
  EXPECT_EQ(thermalLevel("normal"), std::nullopt);
  EXPECT_EQ(thermalLevel("NOMINAL"), std::nullopt);
}

TEST(StitchingLogEventTest, HostTextsRoundTrip) {
  const std::pair<StitchingLogEvent, const char*> cases[] = {
      {StitchingLogEvent::aborted, "ZORBEL_STITCHING_ABORTED"},
      {StitchingLogEvent::failed, "ZORBEL_STITCHING_FAILED"},
      {StitchingLogEvent::success, "ZORBEL_STITCHING_SUCCESS"},
      {StitchingLogEvent::longWait, "ZORBEL_STITCHING_LONG_WAIT"},
      {StitchingLogEvent::timeout, "ZORBEL_STITCHING_TIMEOUT"},
      {StitchingLogEvent::excessiveImages, "ZORBEL_STITCHING_EXCESSIVE_IMAGES"},
      {StitchingLogEvent::overHeat, "ZORBEL_STITCHING_OVER_HIT"},
      {StitchingLogEvent::overRecord, "ZORBEL_STITCHING_OVER_RECORDING"},
      {StitchingLogEvent::noKeyframe, "ZORBEL_STITCHING_NO_KEYFRAME"},
      {StitchingLogEvent::minKeyframe, "ZORBEL_STITCHING_TOO_FEW_KEYFRAME"},
      {StitchingLogEvent::crashReport, "ZORBEL_STITCHING_CRASH_REPORT"},
  };
  for (const auto& [event, text] : cases) {
    EXPECT_EQ(rawValue(event), text);
    EXPECT_EQ(stitchingLogEvent(text), event) << text;
  }
  EXPECT_EQ(stitchingLogEvent("ZORBEL_STITCHING_OVER_HEAT"), std::nullopt);
  EXPECT_EQ(stitchingLogEvent("overHeat"), std::nullopt);
}

TEST(CrashReportInfoTest, ExceptionRecordHasNoSignalOrStack) {
  const CrashReportInfo crash{"NSRangeException", "index 3 beyond bounds", std::nullopt,
                              std::nullopt,       "2025-03-01 09:15:00",   1.5f,
                              "1920x1080"};
  const auto text = writeJson(toJson(crash));
  ASSERT_TRUE(text.text);
  EXPECT_EQ(*text.text,
            R"({"activeResolution":"1920x1080","name":"NSRangeException",)"
            R"("reason":"index 3 beyond bounds","timestamp":"2025-03-01 09:15:00","zoomRatio":1.5})");
}

TEST(CrashReportInfoTest, SignalRecordRoundTrips) {
  const CrashReportInfo crash{"SIGSEGV",
                              "Segmentation fault",
                              11,
                              std::vector<std::string>{"0 app 0x1", "1 app 0x2"},
                              "2025-03-01 09:15:00",
                              0.1f,
                              std::nullopt};
  const auto decoded = decodeCrashReportInfo(writeJson(toJson(crash)).text.value());
  ASSERT_TRUE(decoded.value) << decoded.error;
  EXPECT_EQ(toJson(*decoded.value), toJson(crash));
  EXPECT_EQ(decoded.value->zoomRatio, 0.1f);
}

TEST(CrashReportInfoTest, WrongTypesAreErrorsAndNullsAbsent) {
  EXPECT_FALSE(decodeCrashReportInfo(R"({"signal":"11"})").value);
  EXPECT_FALSE(decodeCrashReportInfo(R"({"stackTrace":["a",1]})").value);
  const auto decoded = decodeCrashReportInfo(R"({"signal":null,"name":"SIGABRT"})");
  ASSERT_TRUE(decoded.value);
  EXPECT_FALSE(decoded.value->signal);
  EXPECT_EQ(decoded.value->name, "SIGABRT");
}

TEST(StitchingMessageTest, RoundTripsWithMissingAndNullMembersAbsent) {
  StitchingMessage message;
  message.reason = "PITCH";
  message.threshold = 0.1;
  message.stitching = 1500;
  message.zoomRatio = "2.0";
  message.crash.emplace();
  message.crash->name = "SIGABRT";
  message.crash->signal = 6;
  const auto decoded = decodeStitchingMessage(writeJson(toJson(message)).text.value());
  ASSERT_TRUE(decoded.value) << decoded.error;
  EXPECT_EQ(toJson(*decoded.value), toJson(message));
  EXPECT_FALSE(decoded.value->images);

  const auto nulls = decodeStitchingMessage(R"({"reason":null,"crash":null,"level":"SERIOUS"})");
  ASSERT_TRUE(nulls.value) << nulls.error;
  EXPECT_EQ(toJson(*nulls.value), nlohmann::json({{"level", "SERIOUS"}}));
  EXPECT_EQ(decodeStitchingMessage(R"({"images":12.5})").error,
            "images: expected an integer, found a number with a fraction or an exponent");
  EXPECT_EQ(decodeStitchingMessage(R"({"crash":{"signal":"6"}})").error,
            "crash.signal: expected an integer, found string");
}

TEST(WatermarkTest, DefaultsAreColonAndNewLine) {
  const WatermarkModel model;
  EXPECT_TRUE(model.data.empty());
  EXPECT_EQ(model.separator.item, ":");
  EXPECT_EQ(model.separator.items, WatermarkSeparator::Items::newLine);
  EXPECT_NE(WatermarkSeparator::Items::auto_, WatermarkSeparator::Items::newLine);
  const WatermarkItem item;
  EXPECT_FALSE(item.taskName || item.storeName || item.storeCode || item.salesRepo || item.captureTime ||
               item.address);
}

}  // namespace
}  // namespace vantelle
