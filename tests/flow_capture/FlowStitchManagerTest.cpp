// The engine manager over the real flow engine with the build's placeholder networks: resources,
// correction reports, the reset-and-set-up steps and a new set-up for each run.
#include <chrono>
#include <filesystem>
#include <functional>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "StitchModules/Managers/FlowStitchManager.h"
#include "Utils/LogReporter.h"
#include "Utils/ModelFileManager.h"
#include "foundation/TempFolder.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"

namespace vantelle {
namespace {

// Hears the engine.
struct Outcomes : FlowStitchManagerDelegate {
  // Codes are kept in order of arrival with repeats, so a test can compare the exact list.
  std::vector<std::int64_t> codes;
  void flowStitchDidProduceResult(const lindqor::NSStitchOutput&) override {}
  void flowStitchDidFailWithError(std::int64_t code) override { codes.push_back(code); }
};

class FlowStitchManagerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    LogReporter::shared().setOnTaggedLog([this](const std::string& tag, const std::string& message) {
      if (tag == "SDK_Config") configReports.push_back(nlohmann::json::parse(message));
    });
  }
  void TearDown() override {
    // The manager goes first, while the log hook and the members it writes to still exist.
    manager.reset();
    LogReporter::shared().setOnTaggedLog({});
  }

  // The manager comes back without being initialized, so each test decides when the set-up and its
  // reports happen.
  std::shared_ptr<FlowStitchManager> make(FlowStitchManager::ResourceLookup lookup = {}) {
    auto made = FlowStitchManager::make(FlowStitchConfigManager::shared(), std::move(lookup));
    made->setDelegate(outcomes);
    return made;
  }

  void advance(double seconds) { main->advance(platform::durationFromSeconds(seconds)); }

  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{main};
  platform::test::TempFolder folder;
  // The fixture does not create this folder; a test that finds it there knows that initialize()
  // made it.
  std::string capture = (folder.path() / "0101000000").string();
  // The engine takes its delegate as a weak pointer, so the fixture has to own it.
  std::shared_ptr<Outcomes> outcomes = std::make_shared<Outcomes>();
  std::vector<nlohmann::json> configReports;
  std::shared_ptr<FlowStitchManager> manager;
};

TEST_F(FlowStitchManagerTest, AMissingResourceSetsNothingUpAndReportsNothing) {
  // Each pass hides one resource and resolves the others normally, which shows that every one of
  // the four is needed by itself.
  for (const char* missing : {"flow_stitch_config", "best_int8", "lighterglue_L3_fp16", "xfeat_2048_1280x720_fp16"}) {
    SCOPED_TRACE(missing);
    manager = make([missing](std::string_view name, std::string_view type) -> std::optional<std::string> {
      if (name == missing) return std::nullopt;
      return ModelFileManager::getModelPath(name, type);
    });
    EXPECT_FALSE(manager->initialize(capture));
    EXPECT_TRUE(configReports.empty());
    // With no engine set up, a start is refused by its return value alone; no error code goes to
    // the delegate.
    EXPECT_FALSE(manager->start(1.0f));
    EXPECT_TRUE(outcomes->codes.empty());
  }
}

TEST_F(FlowStitchManagerTest, TheCorrectionIsReportedThenTheEngineSetUp) {
  manager = make();
  ASSERT_TRUE(manager->initialize(capture));
  const CorrectionConfig correction = FlowStitchConfigManager::shared()->getCorrectionConfig();
  ASSERT_EQ(configReports.size(), 2u);
  EXPECT_EQ(configReports[0], nlohmann::json({{"intrinsic", correction.intrinsic}}));
  EXPECT_EQ(configReports[1], nlohmann::json({{"coeffs", correction.coeffs}}));
  EXPECT_TRUE(std::filesystem::is_directory(capture));
  EXPECT_TRUE(manager->start(1.0f));
  EXPECT_TRUE(outcomes->codes.empty());
}

TEST_F(FlowStitchManagerTest, AFailingEngineSetUpSends601AtOnce) {
  manager = make([this](std::string_view name, std::string_view type) -> std::optional<std::string> {
    // The lookup yields a path, but the temporary folder holds no such file. The failure therefore
    // comes from the engine's set-up and not from the lookup, for which initialize() would return
    // false and send no code.
    if (name == "xfeat_2048_1280x720_fp16") return (folder.path() / "gone.onnx").string();
    return ModelFileManager::getModelPath(name, type);
  });
  EXPECT_TRUE(manager->initialize(capture));  // the resource was found; the engine refused it
  // The main executor has not been advanced, so the code was delivered within initialize() itself.
  EXPECT_EQ(outcomes->codes, std::vector<std::int64_t>{601});
}

TEST_F(FlowStitchManagerTest, AfterAResetStartsFailUntilTheEngineIsSetUpAgain) {
  manager = make();
  ASSERT_TRUE(manager->initialize(capture));
  ASSERT_TRUE(manager->start(1.0f));
  // Set by hand so that the check after the reset can see it cleared, at once and before any time
  // passes.
  manager->setIsStitching(true);
  manager->resetAndReinitialize({});
  EXPECT_FALSE(manager->isStitching());
  configReports.clear();
  // Before the engine is freed at 0.1 s, after it at 0.15 s; set up again at 0.2 s.
  for (const auto& [at, starts] : {std::pair{0.05, false}, std::pair{0.15, false}, std::pair{0.25, true}}) {
    // The listed times count from the clock's zero, when the reset was made, so the steps advanced
    // are 0.05, 0.1 and 0.1 s.
    advance(at - std::chrono::duration<double>(main->clock().now().time_since_epoch()).count());
    EXPECT_EQ(manager->start(1.0f), starts) << at << " s after the reset";
    if (starts) manager->reset();
  }
  // One set-up sends two reports, intrinsic and coeffs, so a count of two means that the engine
  // was set up once.
  EXPECT_EQ(configReports.size(), 2u);
}

TEST_F(FlowStitchManagerTest, TheSetUpAfterAResetWaitsForTheCallersWorkAndBelongsToTheLatestReset) {
  manager = make();
  ASSERT_TRUE(manager->initialize(capture));
  configReports.clear();
  std::function<void()> folderGone;
  // Keeping `done` without calling it stands for work that takes longer than the usual 0.2 s
  // before the set-up.
  manager->resetAndReinitialize([&](std::function<void()> done) { folderGone = std::move(done); });
  advance(1.0);
  EXPECT_FALSE(manager->start(1.0f)) << "the set-up waits for the caller's work";
  EXPECT_TRUE(configReports.empty());
  ASSERT_TRUE(folderGone);
  // The set-up happens inside this call: the reports are there without the clock moving again.
  folderGone();
  EXPECT_EQ(configReports.size(), 2u);
  ASSERT_TRUE(manager->start(1.0f));

  // A second reset while the first one's work is still under way: only the second sets up.
  std::function<void()> firstDone, secondDone;
  manager->resetAndReinitialize([&](std::function<void()> done) { firstDone = std::move(done); });
  advance(0.05);
  manager->resetAndReinitialize([&](std::function<void()> done) { secondDone = std::move(done); });
  advance(1.0);
  configReports.clear();
  // This call also shows that the superseded reset still handed its callback over, since calling
  // an empty std::function would throw.
  firstDone();
  EXPECT_FALSE(manager->start(1.0f)) << "the earlier reset's set-up is dropped";
  EXPECT_TRUE(configReports.empty());
  secondDone();
  EXPECT_TRUE(manager->start(1.0f));
  EXPECT_EQ(configReports.size(), 2u) << "one set-up";
}

TEST_F(FlowStitchManagerTest, AManagerGoneBetweenTheStepsSkipsTheRest) {
  manager = make();
  ASSERT_TRUE(manager->initialize(capture));
  configReports.clear();
  manager->resetAndReinitialize({});
  // This lies between the freeing of the engine at 0.1 s and the new set-up at 0.2 s, so one step
  // has run and the other is still queued.
  advance(0.15);
  manager.reset();
  advance(0.2);
  EXPECT_TRUE(configReports.empty());
  // The queued step has run and found the manager gone; it was not merely left waiting.
  EXPECT_EQ(main->pendingCount(), 0u);
}

TEST_F(FlowStitchManagerTest, ARunThatHasEndedIsFollowedByANewSetUp) {
  manager = make();
  ASSERT_TRUE(manager->initialize(capture));
  ASSERT_TRUE(manager->start(1.0f));
  ASSERT_TRUE(manager->stop());
  // The test calls neither initialize() nor a reset after the stop, so the manager has to provide
  // the new set-up itself.
  EXPECT_TRUE(manager->start(1.0f));  // the engine alone refuses a second start of one set-up
  EXPECT_TRUE(outcomes->codes.empty());
}

}  // namespace
}  // namespace vantelle
