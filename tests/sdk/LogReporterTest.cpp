#include <atomic>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Model/CameraConfig.h"
#include "Proxy/VantelleCallback.h"
#include "Utils/LogReporter.h"

namespace vantelle {
namespace {

using ::testing::HasSubstr;
using ::testing::internal::CaptureStdout;
using ::testing::internal::GetCapturedStdout;

constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// A reporter whose callbacks record what they receive.
class LogReporterTest : public ::testing::Test {
 protected:
  LogReporterTest() {
    reporter.setOnLogReported([this](const std::string& text) { events.push_back(text); });
    reporter.setOnTaggedLog(
        [this](const std::string& tag, const std::string& text) { tagged.emplace_back(tag, text); });
  }

  // Logs `log` with the console captured; gives the console text.
  std::string logQuietly(const StitchingLog& log) {
    CaptureStdout();
    reporter.log(log);
    return GetCapturedStdout();
  }

  LogReporter reporter;
  std::vector<std::string> events;
  std::vector<std::pair<std::string, std::string>> tagged;
};

TEST_F(LogReporterTest, EventCarriesTheMessageJsonAsAString) {
  StitchingMessage message;
  message.reason = "PITCH";
  message.threshold = 30.5;
  message.images = 12;
  message.crash.emplace();
  message.crash->name = "SIGABRT";
  message.crash->signal = 6;
  const auto console = logQuietly({StitchingLogEvent::overHeat, message});
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(console, "Log Reported: " + events[0] + "\n");
  const auto event = nlohmann::json::parse(events[0]);
  ASSERT_EQ(event.size(), 2u);
  EXPECT_EQ(event.at("log_event"), "ZORBEL_STITCHING_OVER_HIT");
  ASSERT_TRUE(event.at("log_message").is_string());
  EXPECT_EQ(nlohmann::json::parse(event.at("log_message").get<std::string>()),
            nlohmann::json::parse(R"({"reason":"PITCH","threshold":30.5,"images":12,)"
                                  R"("crash":{"name":"SIGABRT","signal":6}})"));
}

TEST_F(LogReporterTest, AbsentFieldsAreLeftOut) {
  StitchingMessage onlyReason;
  onlyReason.reason = "ROLL";
  logQuietly({StitchingLogEvent::aborted, onlyReason});
  logQuietly({StitchingLogEvent::success, {}});
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(nlohmann::json::parse(events[0]).at("log_message"), R"({"reason":"ROLL"})");
  EXPECT_EQ(nlohmann::json::parse(events[1]).at("log_message"), "{}");
}

TEST_F(LogReporterTest, MessageThatIsNotJsonDropsTheEvent) {
  StitchingMessage notANumber;
  notANumber.threshold = kNaN;
  StitchingMessage notUtf8;
  notUtf8.value = "\xC3\x28";
  EXPECT_EQ(logQuietly({StitchingLogEvent::aborted, notANumber}), "");
  EXPECT_EQ(logQuietly({StitchingLogEvent::aborted, notUtf8}), "");
  EXPECT_TRUE(events.empty());
}

TEST_F(LogReporterTest, WithoutCallbackOnlyTheConsoleLineIsWritten) {
  reporter.setOnLogReported({});
  reporter.setOnTaggedLog({});
  EXPECT_THAT(logQuietly({StitchingLogEvent::timeout, {}}), HasSubstr("Log Reported: {"));
  reporter.report("SDK_Config", {{"ISO", 100}});
  reporter.onTaggedLog("SDK_UI", "FlowStitch quit");
  EXPECT_TRUE(events.empty());
  EXPECT_TRUE(tagged.empty());
}

// A value known only by its description.
struct Lens {
  const char* name;
};
std::string description(const Lens& lens) {
  return std::string("Lens(") + lens.name + ")";
}

TEST_F(LogReporterTest, TaggedReportTurnsEachValueIntoJson) {
  CameraConfig config;
  CameraConfig broken;
  broken.allowPitch = kNaN;
  reporter.report("SDK_Config", {{"Camera after validate", config},
                                 {"Camera with NaN", broken},
                                 {"intrinsic", std::vector<double>{1500, 0, 960}},
                                 {"ISO", 400.5},
                                 {"lens", Lens{"wide"}},
                                 {"threshold", kNaN},
                                 {"note", nullptr}});
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_EQ(tagged[0].first, "SDK_Config");
  const auto report = nlohmann::json::parse(tagged[0].second);
  EXPECT_EQ(report.at("Camera after validate"), toJson(config));
  ASSERT_TRUE(report.at("Camera with NaN").is_string());
  EXPECT_THAT(report.at("Camera with NaN").get<std::string>(), HasSubstr(R"("allowPitch":"nan")"));
  EXPECT_EQ(report.at("intrinsic"), nlohmann::json::parse("[1500.0,0.0,960.0]"));
  EXPECT_EQ(report.at("ISO"), 400.5);
  EXPECT_EQ(report.at("lens"), "Lens(wide)");
  EXPECT_EQ(report.at("threshold"), "nan");
  EXPECT_TRUE(report.at("note").is_null());
}

TEST_F(LogReporterTest, TaggedReportThatIsNotUtf8IsSentAsDescription) {
  reporter.report("SDK_Stitching", {{"imagePath", "/tmp/\xFF.jpg"}});
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_EQ(tagged[0].second, "{\"imagePath\":\"/tmp/\xEF\xBF\xBD.jpg\"}");
}

TEST_F(LogReporterTest, PlainTaggedNotesPassUnchanged) {
  reporter.onTaggedLog("SDK_Lifecycle", "VantelleSDK init");
  ASSERT_EQ(tagged.size(), 1u);
  EXPECT_EQ(tagged[0], std::make_pair(std::string("SDK_Lifecycle"), std::string("VantelleSDK init")));
}

TEST(LogReporterThreadsTest, CallbacksMayChangeWhileOthersReport) {
  LogReporter reporter;
  std::atomic<int> calls{0};
  std::thread sender([&] {
    for (int i = 0; i < 2000; ++i) reporter.onTaggedLog("SDK_UI", "tap");
  });
  for (int i = 0; i < 200; ++i) {
    reporter.setOnTaggedLog([&calls](const std::string&, const std::string&) { ++calls; });
    reporter.setOnTaggedLog({});
  }
  sender.join();
  reporter.setOnTaggedLog([&calls](const std::string&, const std::string&) { ++calls; });
  const int before = calls.load();
  reporter.onTaggedLog("SDK_UI", "tap");
  EXPECT_EQ(calls.load(), before + 1);
}

// A host with the five required operations only.
class RequiredOnlyHost : public VantelleCallback {
 public:
  void takeSinglePhotoCallback(const std::string&, std::int64_t, const std::string&,
                               const std::string&) override {}
  void endTakePhotoCallback(const std::string&, const std::string&) override {}
  void cancelTakePhotoCallback(const std::vector<std::string>&) override {}
  void delPhotoCallback(const std::string&) override {}
  void clearAll() override {}
};

// A host that also takes the log operations.
class LoggingHost : public RequiredOnlyHost, public VantelleLogCallback {
 public:
  void logReportCallback(const std::string& json) override { reports.push_back(json); }
  void logCallback(const std::string&) override { plainLineCalled = true; }
  void logCallbackWithTag(const std::string& tag, const std::string& message) override {
    taggedReports.push_back(tag + "|" + message);
  }

  std::vector<std::string> reports;
  std::vector<std::string> taggedReports;
  bool plainLineCalled = false;
};

// Connects `reporter` to `host` the way the entry controller does.
void connect(LogReporter& reporter, VantelleCallback* host) {
  reporter.setOnLogReported([host](const std::string& json) { sendLogReport(host, json); });
  reporter.setOnTaggedLog(
      [host](const std::string& tag, const std::string& text) { sendTaggedLog(host, tag, text); });
}

void sendEveryKindOfReport(LogReporter& reporter) {
  CaptureStdout();
  reporter.log({StitchingLogEvent::success, {}});
  GetCapturedStdout();
  reporter.report("SDK_Config", {{"ISO", 100}});
  reporter.onTaggedLog("SDK_Version", "1.0.0");
}

TEST(HostLogOperationsTest, AreSentOnlyToHostsThatImplementThem) {
  LogReporter reporter;
  RequiredOnlyHost requiredOnly;
  connect(reporter, &requiredOnly);
  sendEveryKindOfReport(reporter);  // nothing to observe but that nothing fails

  LoggingHost logging;
  connect(reporter, &logging);
  sendEveryKindOfReport(reporter);
  ASSERT_EQ(logging.reports.size(), 1u);
  EXPECT_THAT(logging.reports[0], HasSubstr("ZORBEL_STITCHING_SUCCESS"));
  EXPECT_EQ(logging.taggedReports,
            (std::vector<std::string>{"SDK_Config|{\"ISO\":100}", "SDK_Version|1.0.0"}));
  EXPECT_FALSE(logging.plainLineCalled);

  connect(reporter, nullptr);
  sendEveryKindOfReport(reporter);
}

}  // namespace
}  // namespace vantelle
