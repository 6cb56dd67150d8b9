#include <climits>
#include <csignal>
#include <filesystem>
#include <regex>
#include <stdexcept>
#include <string>
#include <thread>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <unistd.h>

#include "Tools/SDKCrashHandler.h"
#include "Utils/Constants.h"
#include "Utils/ImageUtils.h"
#include "VirtualQueues.h"
#include "foundation/TempFolder.h"
#include "platform/foundation/Paths.h"
#include "support/HostileJson.h"

namespace vantelle {
namespace {

namespace fs = std::filesystem;
using platform::test::writeText;

// The steps of a process that crashes while a capture runs at 2x zoom in 1920 x 1080.
void startCapture() {
  Constants::setZoomRatio(2.0f);
  Constants::setActiveResolution({1920, 1080});
  SDKCrashHandler::installHandlers();
}

[[noreturn]] void crashWith(int number) {
  std::signal(number, SIG_DFL);  // as in a process that never chose to ignore it (a test server ignores SIGPIPE)
  startCapture();
  std::raise(number);
  std::_Exit(100);
}

[[noreturn]] void throwUncaught() {
  std::thread([] { throw std::runtime_error("boom"); }).join();
  std::_Exit(100);
}

// Faults on purpose: UndefinedBehaviorSanitizer would stop it before the signal does.
[[noreturn]] __attribute__((no_sanitize("undefined"))) void writeThroughNull() {
  *static_cast<volatile int*>(nullptr) = 1;
  std::_Exit(100);
}

// Recurses until the stack is gone (the limit is never reached).
int overflow(int depth) {
  volatile char frame[1024];
  frame[0] = static_cast<char>(depth);
  return depth == INT_MAX ? 0 : overflow(depth + 1) + frame[0];
}

class SDKCrashHandlerTest : public sdk2_test::VirtualQueuesTest {
 protected:
  platform::test::TempFolder folder;
  platform::UserDefaults defaults{folder / "defaults.json"};

  // The suite shares its process with others that may have left threads running: the dying child
  // starts afresh rather than from a fork.
  void SetUp() override { GTEST_FLAG_SET(death_test_style, "threadsafe"); }

  // The record the last crashed child left, as the next start stores it.
  std::optional<CrashReportInfo> nextStartRecord() {
    SDKCrashHandler::collectPendingReport(defaults);
    return SDKCrashHandler::getCrashData(defaults);
  }
};

// One fatal signal, its name and its description. Each case is a test of its own: a dying child
// reruns its test from the start, and must meet no other death on the way.
struct FatalSignal {
  int number;
  const char* name;
  const char* reason;
};

class FatalSignalTest : public SDKCrashHandlerTest, public testing::WithParamInterface<FatalSignal> {};

TEST_P(FatalSignalTest, LeavesItsRecordAndEndsWithItsNumber) {
  const FatalSignal& c = GetParam();
  EXPECT_EXIT(crashWith(c.number), testing::ExitedWithCode(c.number), "");
  const auto record = nextStartRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, c.name);
  EXPECT_EQ(record->reason, c.reason);
  EXPECT_EQ(record->signal, c.number);
  EXPECT_EQ(record->zoomRatio, 2.0f);
  EXPECT_EQ(record->activeResolution, "1920x1080");
  ASSERT_TRUE(record->stackTrace);
  EXPECT_FALSE(record->stackTrace->empty());
  EXPECT_TRUE(std::regex_match(record->timestamp.value_or(""), std::regex(R"(\d{4}-\d\d-\d\d \d\d:\d\d:\d\d)")));
}

INSTANTIATE_TEST_SUITE_P(Signals, FatalSignalTest,
                         testing::Values(FatalSignal{SIGABRT, "SIGABRT", "异常终止(abort调用/断言失败/异常未捕获)"},
                                         FatalSignal{SIGSEGV, "SIGSEGV", "段错误(访问无效内存)"},
                                         FatalSignal{SIGBUS, "SIGBUS", "总线错误(内存对齐问题)"},
                                         FatalSignal{SIGILL, "SIGILL", "非法指令"},
                                         FatalSignal{SIGFPE, "SIGFPE", "浮点异常(除零等)"},
                                         FatalSignal{SIGPIPE, "SIGPIPE", "管道破裂"},
                                         FatalSignal{SIGTRAP, "SIGTRAP", "调试陷阱"}),
                         [](const testing::TestParamInfo<FatalSignal>& info) { return std::string(info.param.name); });

TEST(SignalNames, OtherNumbersAreUnknown) {
  EXPECT_EQ(getSignalName(SIGUSR1), "UNKNOWN");
  EXPECT_EQ(getSignalDescription(SIGUSR1), "未知信号");
}

TEST_F(SDKCrashHandlerTest, ANullPointerIsRecorded) {
  EXPECT_EXIT((startCapture(), writeThroughNull()), testing::ExitedWithCode(SIGSEGV), "");
  EXPECT_EQ(nextStartRecord().value_or(CrashReportInfo{}).name, "SIGSEGV");
}

TEST_F(SDKCrashHandlerTest, AStackOverflowIsRecordedOnTheAlternateStack) {
  EXPECT_EXIT((startCapture(), overflow(0)), testing::ExitedWithCode(SIGSEGV), "");
  EXPECT_EQ(nextStartRecord().value_or(CrashReportInfo{}).name, "SIGSEGV");
}

TEST_F(SDKCrashHandlerTest, AStackOverflowOnAPoolThreadIsRecorded) {
  const auto overflowOnThePool = [] {
    startCapture();
    platform::ThreadQueueProvider threads;  // the platform's real pool, not the test's virtual one
    threads.global(platform::QualityOfService::userInitiated)->post([] { overflow(0); });
    for (;;) ::pause();
  };
  EXPECT_EXIT(overflowOnThePool(), testing::ExitedWithCode(SIGSEGV), "");
  const auto record = nextStartRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "SIGSEGV");
  ASSERT_TRUE(record->stackTrace);
  EXPECT_FALSE(record->stackTrace->empty());
}

TEST_F(SDKCrashHandlerTest, AnUncaughtExceptionEndsAsTheAbortThatFollows) {
  EXPECT_EXIT((startCapture(), throwUncaught()), testing::ExitedWithCode(SIGABRT), "");
  const auto record = nextStartRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "SIGABRT");
  EXPECT_EQ(record->signal, SIGABRT);
}

TEST_F(SDKCrashHandlerTest, TheExceptionRecordHasNoSignalAndNoStack) {
  // With the abort left to the system, the exception's own record is what remains.
  EXPECT_EXIT((startCapture(), std::signal(SIGABRT, SIG_DFL), throwUncaught()), testing::KilledBySignal(SIGABRT), "");
  const auto record = nextStartRecord();
  ASSERT_TRUE(record);
  EXPECT_EQ(record->name, "std::runtime_error");
  EXPECT_EQ(record->reason, "boom");
  EXPECT_EQ(record->zoomRatio, 2.0f);
  const auto bytes = *defaults.getBytes(SDKCrashHandler::kCrashReportKey);
  const auto json = nlohmann::json::parse(bytes.begin(), bytes.end());
  EXPECT_FALSE(json.contains("signal"));
  EXPECT_FALSE(json.contains("stackTrace"));
}

TEST_F(SDKCrashHandlerTest, AnIgnoredBrokenPipeIsNoCrash) {
  EXPECT_EXIT((std::signal(SIGPIPE, SIG_IGN), startCapture(), std::raise(SIGPIPE), std::_Exit(0)),
              testing::ExitedWithCode(0), "");
  EXPECT_FALSE(nextStartRecord());
}

TEST_F(SDKCrashHandlerTest, UnreadableStoredRecordsAreDroppedWithTheirKey) {
  auto documents = test_support::hostileJsonDocuments();
  documents.push_back({"not JSON at all", "not json"});
  for (const auto& document : documents) {
    defaults.setBytes(SDKCrashHandler::kCrashReportKey, {document.text.begin(), document.text.end()});
    std::optional<CrashReportInfo> record;
    EXPECT_NO_THROW(record = SDKCrashHandler::getCrashData(defaults)) << document.what;
    EXPECT_FALSE(record) << document.what;
    EXPECT_FALSE(defaults.getBytes(SDKCrashHandler::kCrashReportKey)) << "the key goes with " << document.what;
  }
}

TEST_F(SDKCrashHandlerTest, UnreadableOrUnwritablePendingRecordsAreDropped) {
  const std::string context = "time 0\nzoom 1065353216\nsize 0 0\n";
  const struct {
    const char* what;
    std::string text;
  } cases[] = {
      {"a signal that is no number", "vantelle-crash 1\nsignal eleven\n"},
      {"a time past the 64-bit limit of nanoseconds",
       "vantelle-crash 1\nsignal 11\ntime 9223372036854775807\nzoom 1065353216\nsize 0 0\nstack\n"},
      {"a time after the year 9999", "vantelle-crash 1\nsignal 11\ntime 253402300800\nzoom 1065353216\nsize 0 0\nstack\n"},
      {"a time in 2300, beyond the system clock's nanoseconds",
       "vantelle-crash 1\nsignal 11\ntime 10413792000\nzoom 1065353216\nsize 0 0\nstack\n"},
      {"the system clock's last second", "vantelle-crash 1\nsignal 11\ntime 9223372036\nzoom 1065353216\nsize 0 0\nstack\n"},
      {"a name whose length wraps the reader's offset",
       "vantelle-crash 1\nexception\n" + context + "name 18446744073709551615\nx\n"},
      {"a name longer than what follows", "vantelle-crash 1\nexception\n" + context + "name 9\nx\n"},
      {"a name that cannot be written as JSON", "vantelle-crash 1\nexception\n" + context + "name 2\n\xff\xfe\n"},
  };
  const fs::path pending = platform::Paths::shared().preferences() / "SDK_CrashReport.pending";
  fs::create_directories(pending.parent_path());
  for (const auto& c : cases) {
    writeText(pending, c.text);
    EXPECT_FALSE(nextStartRecord()) << c.what;
    EXPECT_EQ(platform::test::readText(pending), "") << c.what << " is dropped, not kept for the next start";
  }
}

TEST_F(SDKCrashHandlerTest, ARecordAsLateAsTheSystemClockAllowsIsDated) {
  const fs::path pending = platform::Paths::shared().preferences() / "SDK_CrashReport.pending";
  fs::create_directories(pending.parent_path());
  // 2262-04-10 23:47:16 UTC, a day before the clock's end.
  writeText(pending, "vantelle-crash 1\nsignal 11\ntime 9223285636\nzoom 1065353216\nsize 0 0\nstack\n");
  const auto record = nextStartRecord();
  ASSERT_TRUE(record);
  EXPECT_TRUE(record->timestamp.value_or("").starts_with("2262-04-1")) << record->timestamp.value_or("");
}

TEST_F(SDKCrashHandlerTest, ARecordCollectedWhileTheHandlersAreInstalledLeavesThemTheirFile) {
  // Another process sharing the preferences left its record while this one runs with its handlers
  // installed; this one collects it, then crashes itself.
  const auto collectThenCrash = [this] {
    startCapture();
    writeText(platform::Paths::shared().preferences() / "SDK_CrashReport.pending",
              "vantelle-crash 1\nexception\ntime 0\nzoom 1065353216\nsize 0 0\nname 5\nother\n");
    SDKCrashHandler::collectPendingReport(defaults);
    writeThroughNull();
  };
  EXPECT_EXIT(collectThenCrash(), testing::ExitedWithCode(SIGSEGV), "");
  EXPECT_EQ(nextStartRecord().value_or(CrashReportInfo{}).name, "SIGSEGV");
}

class CrashCleanupTest : public SDKCrashHandlerTest {
 protected:
  fs::path imageFolder = fs::path(*ImageUtils::withDirectory("x")).parent_path();

  // Stores `path` as the last capture's folder and runs the clean-up to its end.
  void cleanUp(const fs::path& path) {
    defaults.setString(SDKCrashHandler::kLastRecordingPathKey, path.string());
    SDKCrashHandler::checkAndCleanupLastCrashPath(defaults);
    queues->drain();
  }
  bool keyStays() { return defaults.getString(SDKCrashHandler::kLastRecordingPathKey).has_value(); }
};

TEST_F(CrashCleanupTest, ALeftoverCaptureFolderIsEmptied) {
  const fs::path capture = imageFolder / "flow" / "capture-1";
  fs::create_directories(capture / "keyframes");
  writeText(capture / "keyframes" / "keyframe_1.jpg", "k");
  writeText(capture / "video_recording.mp4", "v");
  writeText(imageFolder / "flow" / "stray.jpg", "s");
  cleanUp(capture);
  EXPECT_TRUE(fs::is_directory(capture));
  EXPECT_TRUE(fs::is_empty(capture));
  EXPECT_FALSE(keyStays());
  cleanUp(imageFolder / "flow" / "stray.jpg");
  EXPECT_FALSE(fs::exists(imageFolder / "flow" / "stray.jpg"));
}

TEST_F(CrashCleanupTest, PathsOutsideTheImageFolderAreRefused) {
  const fs::path outside = folder / "outside";
  fs::create_directories(outside / "sub");
  writeText(outside / "sub" / "keep.txt", "keep");
  fs::create_directory_symlink(outside, imageFolder / "link");
  const fs::path cases[] = {
      outside,
      imageFolder,
      imageFolder / ".." / ".." / "outside-of-caches",
      imageFolder / "link" / "sub",
      imageFolder / ".",
  };
  fs::create_directories(imageFolder.parent_path().parent_path() / "outside-of-caches");
  for (const auto& path : cases) {
    cleanUp(path);
    EXPECT_FALSE(keyStays()) << path;
  }
  EXPECT_EQ(platform::test::readText(outside / "sub" / "keep.txt"), "keep");
  EXPECT_TRUE(fs::exists(imageFolder.parent_path().parent_path() / "outside-of-caches"));
  EXPECT_TRUE(fs::is_directory(imageFolder));

  cleanUp(imageFolder / "link");  // the link itself is inside: it goes, its target stays
  EXPECT_FALSE(fs::exists(fs::symlink_status(imageFolder / "link")));
  EXPECT_EQ(platform::test::readText(outside / "sub" / "keep.txt"), "keep");
}

TEST_F(CrashCleanupTest, AMissingPathOrANewerCaptureKeepsTheKey) {
  cleanUp(imageFolder / "flow" / "gone");
  EXPECT_TRUE(keyStays());

  const fs::path old = imageFolder / "flow" / "old", fresh = imageFolder / "flow" / "new";
  fs::create_directories(old);
  defaults.setString(SDKCrashHandler::kLastRecordingPathKey, old.string());
  SDKCrashHandler::checkAndCleanupLastCrashPath(defaults);
  defaults.setString(SDKCrashHandler::kLastRecordingPathKey, fresh.string());  // a new capture starts first
  queues->drain();
  EXPECT_EQ(defaults.getString(SDKCrashHandler::kLastRecordingPathKey), fresh.string());
}

}  // namespace
}  // namespace vantelle
