/*
 * Runs the configuration store against a local TLS server, temporary folders and a hand-driven
 * executor, so downloads, files and time are all under the tests' control. A test puts its files
 * in place, creates a store, which reads them during creation, and then checks lookups, the files
 * on disk and the console. A fetch only queues work; nothing completes until the queues are
 * drained, and some tests change or destroy the store in between. The server and its answer are
 * shared by the whole suite, while folders, clock and device model are fresh for each test.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <mutex>
#include <string>

#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "Utils/Bundle.h"
#include "foundation/TempFolder.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/Device.h"
#include "sdk2/TlsTestServer.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;
using platform::test::readText;
using platform::test::writeText;

const platform::WallTime kWallStart = platform::WallTime{} + 1700000000s;
// The stamp a download gets while the clock has not been advanced. Tests compare stamps for exact
// equality, so they move the clock in whole minutes only.
const double kStartStamp = platform::secondsSinceReferenceDate(kWallStart);

// The device document of the lookup table: four models, the fallback entry and three series rules.
constexpr const char* kLookupDocument = R"({
  "deviceConfigs": {
    "iPhone15,2": {"lensConfigs": {"wide": {"shutterSpeed": 0.004, "iso": 250}},
                   "correctionConfigs": {"intrinsic": [1,0,0,0,1,0,0,0,1], "coeffs": [0,0,0,0,0], "mode": 15}},
    "iPhone11,8": {"lensConfigs": {"telephoto": {"shutterSpeed": 0.008, "iso": 125}},
                   "correctionConfigs": {"intrinsic": [1,0,0,0,1,0,0,0], "coeffs": [0,0,0,0,0], "mode": 11}},
    "iPhone13,1": {"lensConfigs": {},
                   "correctionConfigs": {"intrinsic": [1,0,0,0,1,0,0,0,1], "coeffs": [0,0,0,0,0], "mode": 2147483648},
                   "capabilities": {"isSupportUltraWide": false}},
    "defaultConfig": {"lensConfigs": {"wide": {"shutterSpeed": 0.002, "iso": 400},
                                      "telephoto": {"shutterSpeed": 0.002, "iso": 100},
                                      "ultra_wide": {"shutterSpeed": 0.002, "iso": 400}},
                      "correctionConfigs": {"intrinsic": [1,0,0,0,1,0,0,0,1], "coeffs": [0,0,0,0,0], "mode": 7},
                      "capabilities": {"isSupportUltraWide": false}}},
  "seriesRules": [{"minMajorVersion": 14},
                  {"minMajorVersion": 10, "maxMajorVersion": 11, "capabilities": {"isSupportUltraWide": false}},
                  {"minMajorVersion": 12, "capabilities": {"isSupportUltraWide": true}}]})";

// The same without the fallback entry.
std::string withoutDefaultConfig(std::string document) {
  // The match starts at the comma after the previous entry, so removing the entry leaves no
  // trailing comma behind.
  const auto begin = document.find(R"(,
    "defaultConfig")");
  // The first run of three braces and a comma after that point closes the capabilities, the
  // fallback entry and deviceConfigs. The lens list inside the entry ends with only two braces, so
  // it does not match early.
  const auto end = document.find("}}},", begin);
  // The first two of the three braces go with the entry; the third stays to close deviceConfigs,
  // which keeps the document valid JSON and the series rules intact.
  return document.erase(begin, end + 2 - begin);
}

// A download: this model's entry lists "wide" only.
constexpr const char* kDownloaded = R"({"deviceConfigs": {
  "iPhone15,2": {"lensConfigs": {"wide": {"shutterSpeed": 0.005, "iso": 200}},
                 "correctionConfigs": {"intrinsic": [1,0,0,0,1,0,0,0,1], "coeffs": [0,0,0,0,0], "mode": 5}}}})";

// The resource default.
constexpr const char* kBundled = R"({"deviceConfigs": {"defaultConfig": {
  "lensConfigs": {"wide": {"shutterSpeed": 0.01, "iso": 100}, "ultra_wide": {"shutterSpeed": 0.01, "iso": 100}},
  "correctionConfigs": {"intrinsic": [1,0,0,0,1,0,0,0,1], "coeffs": [0,0,0,0,0], "mode": 1}}}})";

// What the settings endpoint answers; changed by tests, read by the server's thread.
struct Endpoint {
  // Guards status and body, so that a request never sees the status of one answer with the body of
  // another.
  std::mutex mutex;
  int status = 200;
  std::string body = kDownloaded;
  // Counts over the whole suite and is not reset between tests, so tests compare it with a value
  // taken beforehand.
  std::atomic<int> requests{0};
};

// Gives each test its own folders, executor and device model around the shared server. Without
// further setup a test has no cache, no user file and no resource default, and the server answers
// with a good download.
class FlowStitchConfigManagerTest : public ::testing::Test {
 protected:
  static sdk2_test::TlsTestServer* server;
  static Endpoint* endpoint;

  static void SetUpTestSuite() {
    server = new sdk2_test::TlsTestServer;
    // Has to exist before the route is registered, because the handler dereferences it on the
    // server's thread.
    endpoint = new Endpoint;
    server->routes().Get(
        "/ovra-app/flow_stitch_settings.json", [](const httplib::Request&, httplib::Response& response) {
          // Counted before the status is looked at, so failed answers count as requests too.
          ++endpoint->requests;
          std::lock_guard lock(endpoint->mutex);
          response.status = endpoint->status;
          response.set_content(endpoint->body, endpoint->status == 200 ? "application/json" : "text/html");
        });
  }
  static void TearDownTestSuite() {
    // The server goes first, as its handler still refers to the endpoint.
    delete server;
    delete endpoint;
  }

  void SetUp() override {
    // Undoes what an earlier test set through answer(), since the endpoint outlives the single
    // test.
    std::lock_guard lock(endpoint->mutex);
    endpoint->status = 200;
    endpoint->body = kDownloaded;
    Bundle::setModuleFolder(resources.path());
  }
  // The module folder is static state of Bundle and would otherwise still name this test's deleted
  // folder in the next one.
  void TearDown() override { Bundle::setModuleFolder({}); }

  void answer(int status, std::string body) {
    std::lock_guard lock(endpoint->mutex);
    endpoint->status = status;
    endpoint->body = std::move(body);
  }

  // The base URL and the session are parameters so that a test can aim at a closed port, leave the
  // endpoint out or use a session that does not trust the server.
  std::shared_ptr<FlowStitchConfigManager> makeStore(platform::UrlSession& session, std::string baseURL) {
    return FlowStitchConfigManager::create(documents.path(), session, std::move(baseURL));
  }
  std::shared_ptr<FlowStitchConfigManager> makeStore() { return makeStore(trusting, server->url("")); }

  // Fetches and lets the download and its completion run.
  void fetch(FlowStitchConfigManager& store) {
    store.fetchStitchConfig();
    queues->drain();
  }

  // Returns the raw text, so a test can tell that a download was stored byte for byte.
  std::string cache() const { return readText(documents / "flow_stitch_settings.json"); }
  // Empty when the file does not decode, so comparing with an expected value also checks that the
  // store wrote a valid file.
  std::optional<FlowStitchUserSettings> userFile() const {
    return decodeFlowStitchUserSettings(readText(documents / "flow_stitch_user_settings.json")).value;
  }
  void writeUserFile(const FlowStitchUserSettings& settings) {
    writeText(documents / "flow_stitch_user_settings.json", writeJson(toJson(settings)).text.value());
  }

  platform::test::TempFolder documents;
  platform::test::TempFolder resources;  // the framework's resources; empty unless a test adds the default
  // Declared before the two scopes below, which hand this one executor out as main executor and as
  // every manual queue; a single drain therefore runs both the download and its completion.
  std::shared_ptr<platform::ManualExecutor> queues = std::make_shared<platform::ManualExecutor>(kWallStart);
  platform::ScopedMainExecutor mainScope{queues};
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(queues)};
  // Reads the authority from the server, which works because the suite's setup runs before any
  // fixture is constructed.
  platform::UrlSession trusting{{.trustedAuthorities = server->authority()}};
  platform::ScopedDeviceModel model{"iPhone15,2"};
};

sdk2_test::TlsTestServer* FlowStitchConfigManagerTest::server = nullptr;
Endpoint* FlowStitchConfigManagerTest::endpoint = nullptr;

// A lens preset as text, "none" without one.
std::string preset(const std::optional<LensConfig>& config) {
  if (!config) return "none";
  // Keeps three decimals of the shutter speed and drops the fraction of the ISO: 0.004 prints as
  // 0.004000, is cut to five characters and gives "0.004/250".
  return std::to_string(config->shutterSpeed).substr(0, 5) + "/" + std::to_string(int(config->iso));
}

// Each row looks up all settings for one model with one state of the cache. The rows without the
// fallback entry matter for the rules: with it, generation 11 would get false from either the rule
// or the default, and only without it does false prove the rule was used.
TEST_F(FlowStitchConfigManagerTest, LookupsFallBackFromUserToModelToRulesToDefaultToBuiltIn) {
  const struct {
    const char* document;  // the cached copy; none: no document at all
    const char* model;
    const char* wide;
    const char* telephoto;
    std::int64_t correctionMode;
    bool ultraWide;
  } rows[] = {
      // wide from the model, telephoto from the default, the rule after a rule without capabilities
      {"full", "iPhone15,2", "0.004/250", "0.002/100", 15, true},
      // an unusable correction falls through; generation 11 matches the second rule
      {"full", "iPhone11,8", "0.002/400", "0.008/125", 7, false},
      // no entry, no rule for generation 9: the default's capabilities
      {"full", "iPhone9,1", "0.002/400", "0.002/100", 7, false},
      // the entry's capabilities win over the rule for generation 13; a mode beyond 32 bits falls through
      {"full", "iPhone13,1", "0.002/400", "0.002/100", 7, false},
      {"full", "x86_64", "0.002/400", "0.002/100", 7, false},
      {"no default", "iPhone15,2", "0.004/250", "none", 15, true},
      {"no default", "iPhone11,8", "none", "0.008/125", 0, false},
      {"no default", "iPhone9,1", "none", "none", 0, true},
      {"none", "iPhone15,2", "none", "none", 0, true},
      {"none", "x86_64", "none", "none", 0, true},
  };
  // The user's own preset wins everywhere.
  writeUserFile({.lensConfigs = {{"ultra_wide", {0.003f, 640}}}, .isFirstTime = false});
  for (const auto& row : rows) {
    const std::string variant = row.document;
    if (variant == "none") {
      std::filesystem::remove(documents / "flow_stitch_settings.json");
    } else {
      writeText(documents / "flow_stitch_settings.json",
                variant == "full" ? kLookupDocument : withoutDefaultConfig(kLookupDocument));
    }
    const auto store = makeStore();
    // Stops the test if the document was rejected, as the lookups would then quietly show the
    // built-in values. It also shows that one model's bad entry, such as an intrinsic of eight
    // numbers, does not reject the whole document.
    ASSERT_EQ(store->currentCloudSettings().has_value(), variant != "none") << variant;
    // Set after the store exists, so the lookups have to use the model current at the call and not
    // the one at creation.
    const platform::ScopedDeviceModel rowModel(row.model);
    const auto at = variant + " " + row.model;
    EXPECT_EQ(preset(store->getLensConfig("wide")), row.wide) << at;
    EXPECT_EQ(preset(store->getLensConfig("telephoto")), row.telephoto) << at;
    EXPECT_EQ(preset(store->getLensConfig("ultra_wide")), "0.003/640") << at;
    const auto correction = store->getCorrectionConfig();
    EXPECT_EQ(correction.mode, row.correctionMode) << at;
    EXPECT_TRUE(correction.isUsable()) << at;
    // Mode 0 marks the rows where neither the model nor a default offers a usable correction, so
    // the whole value must be the built-in one.
    if (row.correctionMode == 0) {
      EXPECT_EQ(correction, CorrectionConfig::builtIn()) << at;
    }
    EXPECT_EQ(store->getDeviceCapabilities().isSupportUltraWide, row.ultraWide) << at;
  }
}

// A missing user file is written during creation, still without a stamp, which makes the first
// download due at once. The download then replaces the presets as a whole: ultra_wide came from
// the resource default, is absent from the download and disappears.
TEST_F(FlowStitchConfigManagerTest, FirstRunBuildsTheUserFileFromTheResourceDefaultAndDownloadsAtOnce) {
  writeText(resources / "flow_stitch_settings.json", kBundled);
  const auto store = makeStore();
  const FlowStitchUserSettings initial{.lensConfigs = {{"wide", {0.01f, 100}}, {"ultra_wide", {0.01f, 100}}}};
  EXPECT_EQ(userFile(), initial);
  EXPECT_EQ(store->currentUserSettings(), initial);
  EXPECT_EQ(store->getCorrectionConfig().mode, 1);  // the resource default, as there is no cache yet

  const int before = endpoint->requests;
  fetch(*store);
  EXPECT_EQ(endpoint->requests, before + 1);
  EXPECT_EQ(cache(), kDownloaded);
  EXPECT_EQ(store->getCorrectionConfig().mode, 5);
  // Still first time: the presets are the download's for this model, replaced as a whole.
  EXPECT_EQ(userFile(),
            (FlowStitchUserSettings{.lensConfigs = {{"wide", {0.005f, 200}}}, .lastFetchedAt = kStartStamp}));
}

// Stamping and replacing are separate outcomes. An answer with status 200 is stamped even if its
// body is useless, so it also starts the waiting time; an error status or a failed connection
// leaves no stamp, and the next fetch is due again.
TEST_F(FlowStitchConfigManagerTest, ADownloadChangesTheCacheOnlyWhenItDecodesAndIsStampedOnlyWhenItArrived) {
  const FlowStitchUserSettings previous{.lensConfigs = {{"ultra_wide", {0.002f, 400}}, {"wide", {0.002f, 400}}}};
  const std::string refused = "https://127.0.0.1:" + std::to_string(sdk2_test::closedPort());
  platform::UrlSession systemTrust;
  const struct {
    const char* name;
    int status;
    std::string body;
    bool trusted;
    std::string baseURL;
    bool replaced;  // the cache and the presets are the download's
    bool stamped;
    const char* line;  // the start of the console line; empty: no line
  } cases[] = {
      {"200 good", 200, kDownloaded, true, server->url(""), true, true, ""},
      {"200 undecodable", 200, "<html>maintenance</html>", true, server->url(""), false, true,
       "Cloud configuration rejected: "},
      {"200 wrong form", 200, R"({"deviceConfigs": {"iPhone15,2": {"lensConfigs": {}}}})", true, server->url(""), false,
       true, "Cloud configuration rejected: "},
      {"500 with a page", 500, "<html>oops</html>", true, server->url(""), false, false,
       "Cloud configuration download failed: FlowStitchConfig 500"},
      {"refused connection", 200, kDownloaded, true, refused, false, false,
       "Cloud configuration download failed: UrlSession 7"},
      {"untrusted certificate", 200, kDownloaded, false, server->url(""), false, false,
       "Cloud configuration download failed: UrlSession 60"},
  };
  for (const auto& c : cases) {
    // Both files are rewritten for each case, because the first case replaces them. The previous
    // settings carry no stamp, so the download is due every time.
    writeText(documents / "flow_stitch_settings.json", kLookupDocument);
    writeUserFile(previous);
    answer(c.status, c.body);
    const auto store = makeStore(c.trusted ? trusting : systemTrust, c.baseURL);

    // Starts after the store was created, so only output of the fetch is captured.
    testing::internal::CaptureStdout();
    fetch(*store);
    const auto console = testing::internal::GetCapturedStdout();

    EXPECT_EQ(cache(), c.replaced ? kDownloaded : kLookupDocument) << c.name;
    // Mode 5 is the download's and 15 the cached document's for this model, so this checks the
    // settings in memory as the line above checks the file.
    EXPECT_EQ(store->getCorrectionConfig().mode, c.replaced ? 5 : 15) << c.name;
    auto expected = previous;
    if (c.replaced) expected.lensConfigs = {{"wide", {0.005f, 200}}};
    if (c.stamped) expected.lastFetchedAt = kStartStamp;
    EXPECT_EQ(userFile(), expected) << c.name;
    EXPECT_EQ(store->currentUserSettings(), expected) << c.name;
    if (*c.line == '\0') {
      EXPECT_EQ(console, "") << c.name;
    } else {
      // Searching backwards from position 0 can match only at the start, which makes this a prefix
      // test; the text after the prefix is left open.
      EXPECT_EQ(console.rfind(c.line, 0), 0u) << c.name << ": " << console;
    }
  }
}

// The new entry takes its shutter speed from the cached model preset, 0.004/250, and only the ISO
// changes, giving 0.004/800. From then on isFirstTime is false and the download's 0.005/200
// reaches the cache but not the presets.
TEST_F(FlowStitchConfigManagerTest, AfterTheUsersFirstIsoADownloadOnlyMovesTheStamp) {
  writeText(documents / "flow_stitch_settings.json", kLookupDocument);
  const auto store = makeStore();
  store->updateLensISO("wide", 800);
  const FlowStitchUserSettings chosen{.lensConfigs = {{"wide", {0.004f, 800}}}, .isFirstTime = false};
  EXPECT_EQ(userFile(), chosen);

  fetch(*store);
  auto stamped = chosen;
  stamped.lastFetchedAt = kStartStamp;
  EXPECT_EQ(userFile(), stamped);
  EXPECT_EQ(cache(), kDownloaded);
  EXPECT_EQ(preset(store->getLensConfig("wide")), "0.004/800");
}

// The completion has to look at the user settings as they are when it runs, not as they were when
// the fetch began; otherwise it would still see a first time and overwrite the choice.
TEST_F(FlowStitchConfigManagerTest, AnIsoChosenWhileADownloadIsUnderWaySurvivesIt) {
  const auto store = makeStore();
  store->fetchStitchConfig();
  store->updateLensISO("wide", 640);  // no preset anywhere yet: no entry, but no longer the first time
  queues->drain();
  EXPECT_EQ(userFile(), (FlowStitchUserSettings{.lastFetchedAt = kStartStamp, .isFirstTime = false}));
  // The download is now cached, so the same call finds a preset to start from and creates the
  // entry 0.005/640.
  store->updateLensISO("wide", 640);
  EXPECT_EQ(preset(store->currentUserSettings().lensConfigs.at("wide")), "0.005/640");
}

// The second fetch comes after 10 minutes and is skipped; the third comes after 10 + 21 = 31
// minutes, is due, and moves the stamp by 1860 seconds.
TEST_F(FlowStitchConfigManagerTest, DownloadsAtMostEveryThirtyMinutesOfWallTime) {
  const auto store = makeStore();
  const int start = endpoint->requests;
  fetch(*store);
  queues->advance(10min);
  fetch(*store);
  EXPECT_EQ(endpoint->requests, start + 1);
  queues->advance(21min);
  fetch(*store);
  EXPECT_EQ(endpoint->requests, start + 2);
  EXPECT_EQ(store->currentUserSettings().lastFetchedAt, kStartStamp + 31 * 60);
}

// Can happen when the device clock was set back. A plain check of elapsed time would see -3600
// seconds and hold downloads back for 90 minutes; instead the fetch goes ahead and the stamp
// returns to the present.
TEST_F(FlowStitchConfigManagerTest, AStampInTheFutureIsDue) {
  writeUserFile({.lastFetchedAt = kStartStamp + 3600});
  const auto store = makeStore();
  const int start = endpoint->requests;
  fetch(*store);
  EXPECT_EQ(endpoint->requests, start + 1);
  EXPECT_EQ(store->currentUserSettings().lastFetchedAt, kStartStamp);
}

TEST_F(FlowStitchConfigManagerTest, WithoutAnEndpointNothingIsRequestedOrStamped) {
  const auto store = makeStore(trusting, "");
  EXPECT_EQ(store->stitchConfigURL(), "");
  const int start = endpoint->requests;
  testing::internal::CaptureStdout();
  fetch(*store);
  EXPECT_EQ(testing::internal::GetCapturedStdout(),
            "Cloud configuration download skipped: no settings endpoint is set\n");
  EXPECT_EQ(endpoint->requests, start);
  EXPECT_EQ(queues->pendingCount(), 0u);
  // Without a stamp, a skipped download does not start the waiting time.
  EXPECT_EQ(store->currentUserSettings().lastFetchedAt, std::nullopt);
}

// The store is released between the fetch and the drain. Queued work must not keep it alive, or
// the completion would still write the cache.
TEST_F(FlowStitchConfigManagerTest, ACompletionForAStoreThatIsGoneDoesNothing) {
  auto store = makeStore();
  store->fetchStitchConfig();
  store.reset();
  queues->drain();
  EXPECT_EQ(cache(), "");
}

TEST_F(FlowStitchConfigManagerTest, UnreadableFilesFallBackWithOneLineEach) {
  writeText(documents / "flow_stitch_settings.json", "{");
  // Valid JSON, but not accepted as user settings. Unlike a missing file, a rejected one is not
  // rebuilt from the resource default: the store ends up with empty settings although that default
  // is present.
  writeText(documents / "flow_stitch_user_settings.json", R"({"lensConfigs": {}})");
  writeText(resources / "flow_stitch_settings.json", kBundled);
  testing::internal::CaptureStdout();
  const auto store = makeStore();
  const auto console = testing::internal::GetCapturedStdout();
  EXPECT_EQ(store->getCorrectionConfig().mode, 1);  // the resource default
  EXPECT_EQ(store->currentUserSettings(), FlowStitchUserSettings{});
  EXPECT_NE(console.find("Failed to load cloud configuration: "), std::string::npos) << console;
  EXPECT_NE(console.find("Failed to load user configuration: "), std::string::npos) << console;
}

}  // namespace
}  // namespace vantelle
