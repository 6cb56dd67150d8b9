#include "platform/foundation/UserDefaults.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "TempFolder.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/DefaultsFile.h"
#include "support/HostileJson.h"

namespace platform {
namespace {

using nlohmann::json;
using test::folderEntries;
using test::readText;
using test::TempFolder;
using test::writeText;

// Collects what a store reports.
struct Reports {
  std::vector<DefaultsError> errors;
  UserDefaults::ErrorHandler handler() {
    return [this](const DefaultsError& e) { errors.push_back(e); };
  }
};

std::string keyFor(int thread, int index) {
  const auto decimal = [](int value) {
    char text[16];
    return std::string(text, std::to_chars(std::begin(text), std::end(text), value).ptr);
  };
  return "t" + decimal(thread) + "k" + decimal(index);
}

// Every queue is one ManualExecutor: the store's own writes happen only when the test steps time.
class UserDefaultsTest : public ::testing::Test {
 protected:
  std::shared_ptr<ManualExecutor> queues = std::make_shared<ManualExecutor>();
  ScopedQueueProvider provider{std::make_shared<ManualQueueProvider>(queues)};
};

TEST_F(UserDefaultsTest, ValuesSurviveReopening) {
  TempFolder folder;
  const auto file = folder / "defaults.json";
  Reports reports;
  {
    UserDefaults store(file, reports.handler());
    EXPECT_TRUE(store.setInteger("VantelleLanguage", 3));
    EXPECT_TRUE(store.setBytes("SDK_CrashReport", {0x7B, 0x00, 0xFF, 0x7D}));
    EXPECT_TRUE(store.setString("SDK_LastRecordingPath", "/caches/com.quennet.vantelleSDK/flow_1"));
    EXPECT_TRUE(store.setDouble("zoom", 1.5));
    EXPECT_TRUE(store.setBool("isFirstUse", false));
    EXPECT_TRUE(store.setJson("settings", {{"lens", "wide"}, {"iso", {100, 200}}}));
    EXPECT_TRUE(store.setString("classic_app_version", "1.0"));
    store.remove("classic_app_version");
    EXPECT_TRUE(store.synchronize());
  }
  UserDefaults store(file, reports.handler());
  EXPECT_EQ(store.getInteger("VantelleLanguage"), 3);
  EXPECT_EQ(store.getBytes("SDK_CrashReport"), (UserDefaults::Bytes{0x7B, 0x00, 0xFF, 0x7D}));
  EXPECT_EQ(store.getString("SDK_LastRecordingPath"), "/caches/com.quennet.vantelleSDK/flow_1");
  EXPECT_EQ(store.getDouble("zoom"), 1.5);
  EXPECT_EQ(store.getBool("isFirstUse"), false);
  EXPECT_EQ(store.getJson("settings"), (json{{"lens", "wide"}, {"iso", {100, 200}}}));
  EXPECT_FALSE(store.getString("classic_app_version"));
  // Each getter reads only its own kind.
  EXPECT_FALSE(store.getString("VantelleLanguage"));
  EXPECT_FALSE(store.getDouble("VantelleLanguage"));
  EXPECT_FALSE(store.getJson("SDK_LastRecordingPath"));
  EXPECT_FALSE(store.getBytes("SDK_LastRecordingPath"));
  EXPECT_TRUE(reports.errors.empty());
}

TEST_F(UserDefaultsTest, RefusedValueKeepsTheOldOneAndTheFileWritable) {
  TempFolder folder;
  Reports reports;
  UserDefaults store(folder / "defaults.json", reports.handler());
  ASSERT_TRUE(store.setDouble("zoom", 2.0));
  EXPECT_FALSE(store.setDouble("zoom", std::nan("")));
  EXPECT_FALSE(store.setString("zoom", "\xFF"));
  EXPECT_FALSE(store.setInteger("\xFF", 1));
  EXPECT_EQ(store.getDouble("zoom"), 2.0);
  EXPECT_TRUE(store.synchronize());
  EXPECT_TRUE(reports.errors.empty());
}

TEST_F(UserDefaultsTest, CorruptFileReadsAsEmptyIsReportedAndKept) {
  const std::string cases[] = {
      "",
      "{\"VantelleLanguage\": {\"integer\": 2}",  // cut short
      "not json",
      "[1, 2]",
      "{\"VantelleLanguage\": 2}",
      "{\"VantelleLanguage\": {}}",
      "{\"VantelleLanguage\": {\"integer\": 2, \"string\": \"2\"}}",
      "{\"VantelleLanguage\": {\"number\": 2}}",
      "{\"VantelleLanguage\": {\"integer\": \"2\"}}",
      "{\"VantelleLanguage\": {\"integer\": 2.5}}",
      "{\"VantelleLanguage\": {\"integer\": 9223372036854775808}}",
      "{\"SDK_CrashReport\": {\"bytes\": \"e30\"}}",
      "{\"SDK_CrashReport\": {\"bytes\": \"e=30\"}}",
      "{\"SDK_CrashReport\": {\"bytes\": \"e3*=\"}}",
      "{\"name\": {\"string\": \"caf\xC3\"}}",
      "{\"ratio\": {\"double\": 1e999}}",
  };
  for (const auto& text : cases) {
    SCOPED_TRACE(text);
    TempFolder folder;
    const auto file = folder / "defaults.json";
    writeText(file, text);
    Reports reports;
    {
      UserDefaults store(file, reports.handler());
      ASSERT_EQ(reports.errors.size(), 1u);
      EXPECT_EQ(reports.errors[0].kind, DefaultsError::Kind::corrupt);
      EXPECT_EQ(reports.errors[0].file, file);
      EXPECT_FALSE(reports.errors[0].detail.empty());
      EXPECT_FALSE(store.getInteger("VantelleLanguage"));
      EXPECT_FALSE(store.getBytes("SDK_CrashReport"));

      EXPECT_TRUE(store.setInteger("VantelleLanguage", 4));
      EXPECT_TRUE(store.synchronize());
    }
    auto kept = file;
    kept += ".corrupt";
    EXPECT_EQ(readText(kept), text);
    UserDefaults reopened(file, reports.handler());
    EXPECT_EQ(reopened.getInteger("VantelleLanguage"), 4);
    EXPECT_EQ(reports.errors.size(), 1u);
  }
}

TEST_F(UserDefaultsTest, MissingFileIsAnEmptyStoreAndItsFolderIsMadeOnWrite) {
  TempFolder folder;
  const auto file = folder / "config" / "vantelle" / "defaults.json";
  Reports reports;
  UserDefaults store(file, reports.handler());
  EXPECT_FALSE(store.getString("SDK_LastRecordingPath"));
  EXPECT_TRUE(store.synchronize());  // nothing to write yet
  EXPECT_FALSE(std::filesystem::exists(file));
  store.setString("SDK_LastRecordingPath", "/x");
  EXPECT_TRUE(store.synchronize());
  EXPECT_TRUE(decodeDefaults(readText(file)).values);
  EXPECT_TRUE(reports.errors.empty());
}

TEST_F(UserDefaultsTest, FailedWriteIsReportedAndRetriedWithNothingLost) {
  TempFolder folder;
  const auto file = folder / "defaults.json";
  std::filesystem::create_directory(file);  // neither readable as a file nor replaceable by one
  Reports reports;
  UserDefaults store(file, reports.handler());
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_EQ(reports.errors[0].kind, DefaultsError::Kind::unreadable);

  store.setString("SDK_LastRecordingPath", "/x");
  EXPECT_FALSE(store.synchronize());
  ASSERT_EQ(reports.errors.size(), 2u);
  EXPECT_EQ(reports.errors[1].kind, DefaultsError::Kind::writeFailed);
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"defaults.json"});  // no temporary left

  std::filesystem::remove(file);
  EXPECT_TRUE(store.synchronize());
  EXPECT_EQ(UserDefaults(file).getString("SDK_LastRecordingPath"), "/x");
}

TEST_F(UserDefaultsTest, ChangesReachTheFileSoonInOneWrite) {
  TempFolder folder;
  const auto file = folder / "defaults.json";
  UserDefaults store(file);
  store.setInteger("VantelleLanguage", 2);
  store.setString("SDK_LastRecordingPath", "/capture");
  store.remove("VantelleLanguage");
  EXPECT_EQ(queues->pendingCount(), 1u) << "the changes share one write";
  queues->advance(UserDefaults::kWriteDelay - std::chrono::milliseconds(1));
  EXPECT_FALSE(std::filesystem::exists(file));
  queues->advance(std::chrono::milliseconds(1));
  const auto written = decodeDefaults(readText(file)).values;
  ASSERT_TRUE(written);
  EXPECT_EQ(written->size(), 1u);
  EXPECT_EQ(std::get<std::string>(written->at("SDK_LastRecordingPath")), "/capture");

  store.setBool("flag", true);  // a change after the write schedules the next one
  EXPECT_EQ(queues->pendingCount(), 1u);
}

TEST_F(UserDefaultsTest, AValueSetWithoutSynchronizeSurvivesAnAbruptEnd) {
  // The child is a fork: it shares the folder and the virtual queues, and has no other thread.
  TempFolder folder;
  const auto file = folder / "defaults.json";
  const auto setThenEnd = [&] {
    UserDefaults store(file);
    store.setString("SDK_LastRecordingPath", "/capture");
    queues->advance(UserDefaults::kWriteDelay);
    std::_Exit(0);  // no destructor, no synchronize()
  };
  EXPECT_EXIT(setThenEnd(), ::testing::ExitedWithCode(0), "");
  EXPECT_EQ(UserDefaults(file).getString("SDK_LastRecordingPath"), "/capture");
}

TEST_F(UserDefaultsTest, TheFileIsReadableByItsOwnerOnly) {
  TempFolder folder;
  const auto file = folder / "defaults.json";
  writeText(file, "{}");
  std::filesystem::permissions(file, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write |
                                         std::filesystem::perms::group_read | std::filesystem::perms::others_read);
  UserDefaults store(file);
  store.setBool("flag", true);
  ASSERT_TRUE(store.synchronize());
  EXPECT_EQ(std::filesystem::status(file).permissions(),
            std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
}

TEST_F(UserDefaultsTest, HostileFilesAreCorruptNotCrashes) {
  for (const auto& document : test_support::hostileJsonDocuments()) {
    TempFolder folder;
    const auto file = folder / "defaults.json";
    writeText(file, document.text);
    Reports reports;
    UserDefaults store(file, reports.handler());
    ASSERT_EQ(reports.errors.size(), 1u) << document.what;
    EXPECT_EQ(reports.errors[0].kind, DefaultsError::Kind::corrupt) << document.what;
  }
  // Deep nesting inside a stored value of kind "json" is refused as well.
  const std::string deep = std::string(100, '[') + std::string(100, ']');
  EXPECT_FALSE(decodeDefaults(R"({"k": {"json": )" + deep + "}}").values);
}

TEST_F(UserDefaultsTest, DestructionWritesPendingChanges) {
  TempFolder folder;
  const auto file = folder / "defaults.json";
  UserDefaults(file).setInteger("VantelleLanguage", 5);
  EXPECT_EQ(UserDefaults(file).getInteger("VantelleLanguage"), 5);
}

TEST_F(UserDefaultsTest, StoreWithoutFileKeepsValuesInMemoryAndSaysSo) {
  Reports reports;
  UserDefaults store({}, reports.handler());
  ASSERT_EQ(reports.errors.size(), 1u);
  EXPECT_EQ(reports.errors[0].kind, DefaultsError::Kind::noFile);
  store.setBool("flag", true);
  EXPECT_EQ(store.getBool("flag"), true);
  EXPECT_TRUE(store.synchronize());
}

TEST_F(UserDefaultsTest, ConcurrentSetsAreAllPersisted) {
  TempFolder folder;
  const auto file = folder / "defaults.json";
  constexpr int kThreads = 8;
  constexpr int kKeys = 60;
  Reports reports;
  {
    UserDefaults store(file, reports.handler());
    // A writer that never stops, so sets keep landing while a snapshot is on its way to disk.
    std::atomic<bool> setting{true};
    std::thread writer([&] {
      while (setting.load()) store.synchronize();
    });
    std::vector<std::thread> setters;
    for (int t = 0; t < kThreads; ++t) {
      setters.emplace_back([&store, t] {
        for (int k = 0; k < kKeys; ++k) {
          store.setInteger(keyFor(t, k), t * 1000 + k);
          EXPECT_EQ(store.getInteger(keyFor(t, k)), t * 1000 + k);
        }
      });
    }
    for (auto& thread : setters) thread.join();
    setting.store(false);
    writer.join();
    EXPECT_TRUE(store.synchronize());
  }
  UserDefaults reopened(file, reports.handler());
  for (int t = 0; t < kThreads; ++t) {
    for (int k = 0; k < kKeys; ++k) EXPECT_EQ(reopened.getInteger(keyFor(t, k)), t * 1000 + k);
  }
  EXPECT_TRUE(reports.errors.empty());
  EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string>{"defaults.json"});
}

}  // namespace
}  // namespace platform
