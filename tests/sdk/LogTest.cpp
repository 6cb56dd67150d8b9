#include <chrono>
#include <filesystem>
#include <memory>
#include <regex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "Sandbox.h"
#include "Utils/Log.h"
#include "Utils/NumberText.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/dispatch/SerialQueue.h"
#include "platform/foundation/Paths.h"

namespace vantelle {
namespace {

using namespace std::chrono;

// 2025-03-01 09:15:00.123 UTC, written in UTC+8.
const platform::WallTime kStart = platform::WallTime{} + seconds{1740820500} + milliseconds{123};
const platform::TimeZone kChinaTime = platform::TimeZone::fixed(hours{8});

class LogTest : public ::testing::Test {
 protected:
  std::filesystem::path file() const { return folder / "Caches" / std::string(Log::kFileName); }

  test::TempFolder folder;
  std::string vendor = "9F1C2E4A-6B1D-4C55-8E33-0123456789AB";
  std::shared_ptr<platform::ManualExecutor> queue =
      std::make_shared<platform::ManualExecutor>(kStart, kChinaTime);
  Log log{file(), queue, [this] { return vendor; }};
};

TEST_F(LogTest, RecordGolden) {
  log.write("Camera  started\r\nat 5 fps\rok\n\tdone", "camera.init", LogType::info,
            "/Users/dev/Sources/Tools/StitchCamera.swift", "startCapture()", 128);
  EXPECT_FALSE(std::filesystem::exists(file())) << "written before the queue ran";
  queue->drain();
  EXPECT_EQ(test::readText(file()),
            "\n\niOS-INFO-> Time:2025.03.01 17:15:00.123,UDID:9F1C2E4A-6B1D-4C55-8E33-0123456789AB,Username:"
            ",Key:camera.init,\"Info:{Camerastartedat5fpsok\tdone}\",File:StitchCamera.swift"
            ",Func:startCapture(),line:128");
}

TEST_F(LogTest, EdgeCasesOfEachPiece) {
  struct Case {
    const char* message;
    const char* key;
    LogType type;
    const char* sourceFile;
    const char* vendorId;
    const char* expected;
  };
  const Case cases[] = {
      {"", "empty", LogType::warning, "a/b.cpp", "V",
       "\n\niOS-WARNING-> Time:2025.03.01 "
       "17:15:00.123,UDID:V,Username:,Key:empty,\"Info:{}\",File:b.cpp,Func:f,line:7"},
      {"m", "no vendor", LogType::error, "a/b.cpp", "",
       "\n\niOS-ERROR-> Time:2025.03.01 17:15:00.123,UDID:,Username:,Key:no "
       "vendor,\"Info:{m}\",File:b.cpp,Func:f,line:7"},
      {"m", "k", LogType::debug, "Bare.cpp", "V",
       "\n\niOS-DEBUG-> Time:2025.03.01 "
       "17:15:00.123,UDID:V,Username:,Key:k,\"Info:{m}\",File:Bare.cpp,Func:f,line:7"},
      {"m", "k", LogType::info, "folder/", "V",
       "\n\niOS-INFO-> Time:2025.03.01 17:15:00.123,UDID:V,Username:,Key:k,\"Info:{m}\",File:,Func:f,line:7"},
  };
  for (const auto& c : cases) {
    std::filesystem::remove(file());
    vendor = c.vendorId;
    log.write(c.message, c.key, c.type, c.sourceFile, "f", 7);
    queue->drain();
    EXPECT_EQ(test::readText(file()), c.expected) << c.key;
  }
}

TEST_F(LogTest, RecordsAppendWithTheirOwnTimeAndSurviveADeletedFile) {
  log.write("first", "k", LogType::info, "x.cpp", "f", 1);
  queue->drain();
  queue->advance(milliseconds{1500});
  log.write("second", "k", LogType::info, "x.cpp", "f", 2);
  queue->drain();
  const auto both = test::readText(file());
  EXPECT_NE(both.find("Time:2025.03.01 17:15:00.123,"), std::string::npos);
  EXPECT_NE(both.find("Time:2025.03.01 17:15:01.623,"), std::string::npos);
  EXPECT_LT(both.find("Info:{first}"), both.find("Info:{second}"));

  std::filesystem::remove(file());
  log.write("third", "k", LogType::info, "x.cpp", "f", 3);
  queue->drain();
  EXPECT_EQ(test::readText(file()).find("\n\niOS-INFO-> Time:"), 0u);
  EXPECT_NE(test::readText(file()).find("Info:{third}"), std::string::npos);
}

TEST_F(LogTest, UnwritableFileDropsRecordsQuietly) {
  std::filesystem::create_directories(file());  // a folder where the file should be
  log.write("lost", "k", LogType::error, "x.cpp", "f", 1);
  EXPECT_NO_THROW(queue->drain());

  Log nowhere({}, queue, [] { return std::string(); });
  nowhere.write("lost", "k", LogType::error, "x.cpp", "f", 1);
  EXPECT_NO_THROW(queue->drain());
}

TEST(LogFunctionNameTest, KeepsTheBareName) {
  const std::pair<const char*, const char*> cases[] = {
      {"int main(int, char**)", "main"},
      {"void vantelle::{anonymous}::startCapture()", "startCapture"},
      {"static void vantelle::Log::log(std::string, std::string, vantelle::LogType, std::source_location)", "log"},
      {"vantelle::StitchImageService::StitchImageService(std::shared_ptr<platform::Executor>)", "StitchImageService"},
      {"vantelle::StitchImageService::~StitchImageService()", "~StitchImageService"},
      {"vantelle::StitchImageService::process(const vantelle::PhotoJob&)::<lambda(bool, std::string)>", "process"},
      {"std::vector<int> ns::Table<T>::rows(int) const [with T = std::map<int, int>]", "rows"},
      {"void ns::Task::operator()(int)", "operator()"},
      {"f", "f"},
      {"", ""},
  };
  for (const auto& [signature, name] : cases) EXPECT_EQ(functionName(signature), name) << signature;
}

TEST(LogProcessTest, WritesOnTheQueueOfTheProviderInUseWithTheCallersName) {
  const auto file = platform::Paths::shared().caches() / std::string(Log::kFileName);
  for (int round = 0; round < 2; ++round) {  // a second test's provider, after the first's has gone
    std::filesystem::remove(file);
    auto queues = std::make_shared<platform::ManualExecutor>();
    const platform::ScopedQueueProvider provider(std::make_shared<platform::ManualQueueProvider>(queues));
    Log::log("hello", "k", LogType::info);
    EXPECT_FALSE(std::filesystem::exists(file));
    queues->drain();
    EXPECT_NE(test::readText(file).find(",Func:TestBody,line:"), std::string::npos) << test::readText(file);
  }
}

TEST(LogThreadsTest, RecordsStayWholeAndInOrderPerThread) {
  test::TempFolder folder;
  const auto file = folder / "iOS()_log.txt";
  constexpr int kThreads = 4;
  constexpr int kRecords = 150;
  {
    Log log(file, std::make_shared<platform::SerialQueue>("saveLogQueue"), [] { return std::string("V"); });
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
      threads.emplace_back([&log, t] {
        for (int i = 0; i < kRecords; ++i) {
          log.write("thread " + integerText(t) + " record " + integerText(i), "k", LogType::info, "x.cpp",
                    "f", t);
        }
      });
    }
    for (auto& thread : threads) thread.join();
  }  // the queue, released with the log, runs every record before it ends

  const std::regex record(
      R"(\n\niOS-INFO-> Time:\d{4}\.\d\d\.\d\d \d\d:\d\d:\d\d\.\d{3},UDID:V,Username:,Key:k,"Info:\{thread(\d)record(\d+)\}",File:x\.cpp,Func:f,line:(\d))");
  const auto text = test::readText(file);
  std::vector<int> next(kThreads, 0);
  auto position = text.cbegin();
  std::smatch match;
  while (std::regex_search(position, text.cend(), match, record, std::regex_constants::match_continuous)) {
    const int thread = std::stoi(match[1]);
    EXPECT_EQ(std::stoi(match[3]), thread);
    EXPECT_EQ(std::stoi(match[2]), next[thread]++) << "out of order in thread " << thread;
    position = match[0].second;
  }
  EXPECT_EQ(position, text.cend()) << "a record is broken";
  EXPECT_EQ(next, std::vector<int>(kThreads, kRecords));
}

}  // namespace
}  // namespace vantelle
