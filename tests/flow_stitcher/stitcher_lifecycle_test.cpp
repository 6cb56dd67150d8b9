// Construction, start, stop, reset and release of a stitcher, and the exported functions'
// contracts; run under ThreadSanitizer as well.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "flow/src/lindqor_api.h"
#include "flow/src/stitch/stitcher.h"
#include "flow_models.h"
#include "stitcher_test_support.h"

// The exported symbols by their exact names: these bind only to plain C names.
extern "C++" {
// The asm label sets the symbol each declaration links to, so an export under a mangled name fails
// at link time, before a test runs. The linker compares names only: these parameter lists must be
// kept in step with the header by hand.
StitcherHandle symbolInitStitcher(const char*, const char*, StitcherResetCallback, StitcherResultCallback,
                                  StitcherErrorCallback) asm("initStitcher");
StitcherHandle symbolInitStitcherFromBuffer(const unsigned char*, size_t, const char*, StitcherResetCallback,
                                            StitcherResultCallback, StitcherErrorCallback) asm("initStitcherFromBuffer");
int symbolStartStitcher(StitcherHandle, float) asm("startStitcher");
int symbolStopStitcher(StitcherHandle) asm("stopStitcher");
int symbolProcessFrame(StitcherHandle, const FrameDataInput*, FrameDataOutput*) asm("processFrame");
int symbolResetStitcherAsync(StitcherHandle) asm("resetStitcherAsync");
int symbolReleaseStitcher(StitcherHandle) asm("releaseStitcher");
int symbolGetUnitPrediction(StitcherHandle, float**) asm("getUnitPrediction");
UnitDetectorHandle symbolInitUnitDetector(const char*) asm("initUnitDetector");
UnitDetectorHandle symbolInitUnitDetectorFromBuffer(const unsigned char*, size_t) asm("initUnitDetectorFromBuffer");
XFeatureHandle symbolInitXFeature(const char*) asm("initXFeature");
XFeatureHandle symbolInitXFeatureFromBuffer(const unsigned char*, size_t) asm("initXFeatureFromBuffer");
LightglueHandle symbolInitLightglue(const char*) asm("initLightglue");
LightglueHandle symbolInitLightglueFromBuffer(const unsigned char*, size_t) asm("initLightglueFromBuffer");
int symbolReleaseUnitDetector(UnitDetectorHandle) asm("releaseUnitDetector");
int symbolReleaseXFeature(XFeatureHandle) asm("releaseXFeature");
int symbolReleaseLightglue(LightglueHandle) asm("releaseLightglue");
}

namespace flowtest {
namespace {

namespace fs = std::filesystem;
using lindqor::Stitcher;

// Points into the string without copying, so the text must outlive the use of the pointer and stay
// unchanged.
const unsigned char* bytesOf(const std::string& text) { return reinterpret_cast<const unsigned char*>(text.data()); }

// The failure text of constructing a stitcher, or "" when it is built.
template <class Make>
std::string constructionError(Make make) {
  try {
    // The callers' lambdas build a temporary, so a stitcher that does get built is also destroyed
    // here, before "" is returned.
    make();
  } catch (const std::runtime_error& e) {
    // Copied into the returned string before the exception goes. Exceptions of other types are not
    // caught and fail the test.
    return e.what();
  }
  return "";
}

// Each row spoils one thing and is tried twice: the constructor must throw the exact text, and the
// exported function must turn the same refusal into a null handle.
TEST(Construction, RefusalsSayWhy) {
  // A keypoint network of input 720 x 1280, whose size an XFEATURE configuration must give.
  const std::string xfeature = xfeatureModel({1, 2}, std::vector<float>(64), 64, {0.5f});
  // The stitcher is never passed this handle. Holding it keeps the network loaded while the table
  // runs, and the deleter releases it at the end of the test.
  const std::unique_ptr<LindqorXFeature, int (*)(XFeatureHandle)> network(
      initXFeatureFromBuffer(asBytes(xfeature).data(), xfeature.size()), releaseXFeature);
  ASSERT_NE(network, nullptr);
  const ScratchFolder scratch;
  const std::string folder = scratch.path() + "/run";
  const std::string file = scratch.path() + "/file";
  // The temporary stream closes at the end of the statement, so the file is on disk before a row
  // names it as its folder.
  std::ofstream(file) << "not a folder";
  // Pads the path to exactly 199 characters whatever the scratch folder's length: one of 20 gets a
  // slash and 178 letters, 20 + 1 + 178 = 199. The scratch path must stay well below that length,
  // since the subtraction is unsigned.
  const std::string long_folder = scratch.path() + "/" + std::string(199 - scratch.path().size() - 1, 'a');
  ASSERT_EQ(long_folder.size(), 199u);  // with the longest keyframe name, 256 bytes
  const struct {
    const char* what;
    std::string config;
    std::string folder;
    // False withholds the error callback alone; the other two are still passed, so one missing
    // callback is enough for the refusal.
    bool callbacks;
    // Compared whole, so the path, type name or size quoted at the end must match too.
    std::string error;
  } cases[] = {
      {"a callback missing", configJson(), folder, false, "Error: callback functions are not registered"},
      {"a key missing", configJson({{"key_frame_sep", nullptr}}), folder, true, "Error: loadConfig failed"},
      {"not JSON", "{", folder, true, "Error: loadConfig failed"},
      {"a folder too long for the records' paths", configJson(), long_folder, true, "Error: save path too long"},
      {"a folder under a missing one", configJson(), scratch.path() + "/missing/run", true,
       "Error: mkdir failed for path: " + scratch.path() + "/missing/run"},
      {"a file where the folder goes", configJson(), file, true, "Error: mkdir failed for path: " + file},
      {"a detector named in lower case", configJson({{"feature_detector_type", "sift"}}), folder, true,
       "Error: feature detector type not supported: sift"},
      {"an unknown matcher", configJson({{"feature_matcher_type", "FLANN"}}), folder, true,
       "Error: feature matcher type not supported: FLANN"},
      {"SIFT descriptors for the matching network", configJson({{"feature_matcher_type", "LIGHTGLUE"}}), folder, true,
       "Error: feature matcher type not supported with SIFT: LIGHTGLUE"},
      {"the keypoint network at another size",
       configJson({{"feature_detector_type", "XFEATURE"}, {"feature_matcher_type", "LIGHTGLUE"}}), folder, true,
       "Error: feature size not supported for XFEATURE: 360x640"},
      {"a zero panorama width", configJson({{"max_pano_width", 0}}), folder, true, "Error: loadConfig failed"},
      {"a negative panorama height", configJson({{"max_pano_height", -3000}}), folder, true,
       "Error: loadConfig failed"},
      {"a feature side beyond 4096", configJson({{"feature_width", 20000}, {"feature_height", 20000}}), folder, true,
       "Error: loadConfig failed"},
  };
  for (const auto& c : cases) {
    CallbackLog::clear();
    const StitcherErrorCallback on_error = c.callbacks ? CallbackLog::onError : nullptr;
    EXPECT_EQ(constructionError([&] {
                Stitcher(bytesOf(c.config), c.config.size(), c.folder, CallbackLog::onReset, CallbackLog::onResult,
                         on_error);
              }),
              c.error)
        << c.what;
    // No exception may cross the exported function: the caller learns of the failure from the null
    // handle, without the reason.
    EXPECT_EQ(initStitcherFromBuffer(bytesOf(c.config), c.config.size(), c.folder.c_str(), CallbackLog::onReset,
                                     CallbackLog::onResult, on_error),
              nullptr)
        << c.what;
    // A refused construction reports nothing through the callbacks, even in the rows that supply
    // them all.
    EXPECT_TRUE(CallbackLog::errors().empty() && CallbackLog::results().empty()) << c.what;
  }
  // The length is refused before the folder is made, so a failed construction leaves no empty
  // folder behind.
  EXPECT_FALSE(fs::exists(long_folder));

  // One byte shorter fits, and the configuration may come from a file.
  const std::string config_file = scratch.path() + "/config.json";
  std::ofstream(config_file) << configJson();
  // Dropping the last letter gives 198 characters, and the longest keyframe path then comes to 255
  // bytes instead of 256. The parent is still the scratch folder, so creating it can succeed.
  const std::string fitting = long_folder.substr(0, 198);
  EXPECT_EQ(constructionError([&] {
              Stitcher(config_file, fitting, CallbackLog::onReset, CallbackLog::onResult, CallbackLog::onError);
            }),
            "");
  // An absent file gives the same text as a malformed configuration; the two cannot be told apart
  // by the message.
  EXPECT_EQ(constructionError([&] {
              Stitcher(scratch.path() + "/absent.json", folder, CallbackLog::onReset, CallbackLog::onResult,
                       CallbackLog::onError);
            }),
            "Error: loadConfig failed");
}

TEST(ExportedFunctions, PlainNamesAndNullHandles) {
  FrameDataInput input{};
  FrameDataOutput output{};
  // Any non-null address will do. It leaves the handle as the only null argument in the
  // getUnitPrediction call, so the -1 is owed to the handle.
  float* units = reinterpret_cast<float*>(&output);
  EXPECT_EQ(symbolInitStitcher(nullptr, "/tmp", CallbackLog::onReset, CallbackLog::onResult, CallbackLog::onError),
            nullptr);
  EXPECT_EQ(symbolInitStitcher("/tmp/absent.json", nullptr, CallbackLog::onReset, CallbackLog::onResult,
                               CallbackLog::onError),
            nullptr);
  EXPECT_EQ(symbolInitStitcherFromBuffer(nullptr, 0, nullptr, nullptr, nullptr, nullptr), nullptr);
  EXPECT_EQ(symbolStartStitcher(nullptr, 1.0f), -1);
  EXPECT_EQ(symbolStopStitcher(nullptr), -1);
  EXPECT_EQ(symbolProcessFrame(nullptr, &input, &output), -1);
  EXPECT_EQ(symbolResetStitcherAsync(nullptr), -1);
  EXPECT_EQ(symbolReleaseStitcher(nullptr), -1);
  EXPECT_EQ(symbolGetUnitPrediction(nullptr, &units), -1);

  EXPECT_EQ(symbolInitUnitDetector("/nonexistent/model.onnx"), nullptr);
  EXPECT_EQ(symbolInitXFeature("/nonexistent/model.onnx"), nullptr);
  EXPECT_EQ(symbolInitLightglue(nullptr), nullptr);
  const std::string junk = "not a model";
  EXPECT_EQ(symbolInitUnitDetectorFromBuffer(bytesOf(junk), junk.size()), nullptr);
  EXPECT_EQ(symbolInitXFeatureFromBuffer(bytesOf(junk), junk.size()), nullptr);
  EXPECT_EQ(symbolInitLightglueFromBuffer(nullptr, 0), nullptr);
  // Releasing null is an error, -1, and not a silent success as with free; a release that worked
  // returns 0.
  EXPECT_EQ(symbolReleaseUnitDetector(nullptr), -1);
  EXPECT_EQ(symbolReleaseXFeature(nullptr), -1);
  EXPECT_EQ(symbolReleaseLightglue(nullptr), -1);
}

// Built on the first call and shared by the tests after it. Initialisation of a function's static
// is thread-safe, which matters because a frame thread may be the first to ask for the pan.
const shelfsim::Scene& shelf() {
  static const shelfsim::Scene scene = shelfsim::Scene::shelf(51, {1000.0, 1100.0, 0.8});
  return scene;
}

// Small portrait 180 x 320 frames 0.6 m from the shelf, 30 mm (about 12 px) apart.
const ShelfPan& pan() {
  // The twelve frames move the camera from x = 300 to 300 + 11 * 30 = 630 mm. At 12 px to 30 mm a
  // frame's 180 px span about 450 mm, so the views run from about 75 to 855 mm and stay on the
  // 1000 mm shelf.
  static const ShelfPan frames(shelf(), {180, 320, 30.0, 0.0}, {300, 600, 600}, {30, 0, 0}, 12);
  return frames;
}

// The feature size equals the pan's frame size. The file counts in the tests rest on every fed
// frame becoming a keyframe, so a change to key_frame_sep or to the pan's step must keep that
// true.
std::string smallConfig() { return configJson({{"feature_width", 180}, {"feature_height", 320}, {"key_frame_sep", 20}}); }

// Each test begins with a stitcher built but not started. A test that releases it must null
// handle_, or TearDown would release it a second time.
class Lifecycle : public ::testing::Test {
 protected:
  void SetUp() override {
    // The log is shared by all tests, so it is emptied before the new stitcher can write to it.
    CallbackLog::clear();
    const std::string config = smallConfig();
    handle_ = initStitcherFromBuffer(bytesOf(config), config.size(), folder().c_str(), CallbackLog::onReset,
                                     CallbackLog::onResult, CallbackLog::onError);
    // A fatal failure here skips the test's body, yet TearDown still runs, which is one reason it
    // checks for null.
    ASSERT_NE(handle_, nullptr);
  }

  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(releaseStitcher(handle_), 0);
    }
  }

  // Feeds frames [begin, end) of the pan at 30 frames a second, each a keyframe; returns the
  // keyframe files announced.
  std::vector<std::string> feed(int begin, int end) {
    std::vector<std::string> files;
    for (int k = begin; k < end; ++k) {
      // Integer milliseconds: k = 0, 1, 2, 3 give 1000, 1033, 1066, 1100. The time follows from k
      // alone, so a later feed that starts where the last one ended continues the same clock.
      const FrameDataInput input = nv12Input(pan().nv12(k), 1000 + 1000 * k / 30);
      Answer answer;
      EXPECT_EQ(processFrame(handle_, &input, &answer.record), 0);
      if (answer.record.isKeyframe) {
        // Two files for each keyframe, so 6 frames give 12 names and 4 give 8.
        files.push_back(answer.record.localPath);
        files.push_back(answer.record.compressedPath);
      }
    }
    return files;
  }

  // One level below the scratch folder, because the stitcher makes its own folder but refuses one
  // whose parent is missing.
  std::string folder() const { return scratch_.path() + "/run"; }

  ScratchFolder scratch_;
  StitcherHandle handle_ = nullptr;
};

TEST_F(Lifecycle, StopWithoutKeyframesDeliversNothing) {
  ASSERT_EQ(startStitcher(handle_, 1.0f), 0);
  EXPECT_EQ(stopStitcher(handle_), 0);
  EXPECT_TRUE(CallbackLog::results().empty());
  EXPECT_TRUE(CallbackLog::errors().empty());
}

TEST_F(Lifecycle, StopReturnsAfterTheResultAndKeepsTheKeyframeFiles) {
  ASSERT_EQ(startStitcher(handle_, 1.0f), 0);
  const std::vector<std::string> files = feed(0, 6);
  ASSERT_EQ(files.size(), 12u);
  EXPECT_EQ(stopStitcher(handle_), 0);
  const std::vector<Delivered> results = CallbackLog::results();
  ASSERT_EQ(results.size(), 1u);
  EXPECT_EQ(results.front().homographies.size(), 6u);
  // The result comes on a thread other than the stopping one. The log is read straight after the
  // stop with no wait, so this holds only if the stop waits for the delivery.
  EXPECT_NE(results.front().thread, std::this_thread::get_id());
  EXPECT_TRUE(CallbackLog::errors().empty());
  for (const std::string& file : files) EXPECT_TRUE(fs::exists(file)) << file;

  // A stitcher serves one run.
  EXPECT_EQ(startStitcher(handle_, 1.0f), 1);
  EXPECT_TRUE(feed(6, 8).empty());
  EXPECT_EQ(stopStitcher(handle_), 0);
  EXPECT_EQ(CallbackLog::results().size(), 1u);
  EXPECT_TRUE(CallbackLog::errors().empty());
}

TEST_F(Lifecycle, ResetDeletesTheKeyframeFilesAndIgnoresLaterFrames) {
  ASSERT_EQ(startStitcher(handle_, 1.0f), 0);
  const std::vector<std::string> files = feed(0, 4);
  ASSERT_EQ(files.size(), 8u);
  EXPECT_EQ(resetStitcherAsync(handle_), 0);
  // Checked with no wait: despite the function's name, the files must be gone by the time it
  // returns.
  for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;

  FrameDataInput input = nv12Input(pan().nv12(5), 5000);
  FrameDataOutput untouched{};
  // Values unlike a cleared record, so that even writing defaults into the output of an ignored
  // frame would show.
  untouched.isKeyframe = true;
  untouched.numberOfBoxes = 7;
  std::strcpy(untouched.localPath, "kept");
  EXPECT_EQ(processFrame(handle_, &input, &untouched), 0);
  EXPECT_TRUE(untouched.isKeyframe);
  EXPECT_EQ(untouched.numberOfBoxes, 7);
  EXPECT_STREQ(untouched.localPath, "kept");

  EXPECT_EQ(stopStitcher(handle_), 0);  // nothing left to stop
  EXPECT_EQ(startStitcher(handle_, 1.0f), 1);
  EXPECT_TRUE(CallbackLog::results().empty());
  EXPECT_TRUE(CallbackLog::errors().empty());
  // The reset callback stays silent for a reset that the caller asked for.
  EXPECT_EQ(CallbackLog::resets(), 0);
}

TEST_F(Lifecycle, ReleaseOfARunningStitcherComposesNothing) {
  ASSERT_EQ(startStitcher(handle_, 1.0f), 0);
  const std::vector<std::string> files = feed(0, 4);
  // Without a keyframe file the deletion check below would pass on an empty list.
  ASSERT_FALSE(files.empty());
  EXPECT_EQ(releaseStitcher(handle_), 0);
  handle_ = nullptr;
  EXPECT_TRUE(CallbackLog::results().empty());
  EXPECT_TRUE(CallbackLog::errors().empty());
  for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
}

TEST_F(Lifecycle, AnAbortedRunStopsWithoutResultAndItsResetDeletesItsFiles) {
  ASSERT_EQ(startStitcher(handle_, 1.0f), 0);
  const std::vector<std::string> files = feed(0, 6);
  ASSERT_FALSE(files.empty());
  abortStitcher(handle_);
  EXPECT_EQ(stopStitcher(handle_), 0);
  EXPECT_TRUE(CallbackLog::results().empty());
  EXPECT_TRUE(CallbackLog::errors().empty());
  // The keyframes the worker had written stay until the reset.
  EXPECT_EQ(resetStitcherAsync(handle_), 0);
  for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
  abortStitcher(nullptr);  // nothing
}

// An abort raised while a stop waits on another thread: the stop returns, nothing is reported but
// a result delivered before the abort, and a run that delivered nothing leaves no file after reset.
TEST_F(Lifecycle, AbortWhileAStopWaitsOnAnotherThread) {
  for (int cycle = 0; cycle < 6; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    CallbackLog::clear();
    // A stitcher serves one run, so each cycle after the first needs a new one; the first uses the
    // one from SetUp. The old one is released before its folder is used again.
    if (cycle > 0) {
      EXPECT_EQ(releaseStitcher(handle_), 0);
      const std::string config = smallConfig();
      handle_ = initStitcherFromBuffer(bytesOf(config), config.size(), folder().c_str(), CallbackLog::onReset,
                                       CallbackLog::onResult, CallbackLog::onError);
      ASSERT_NE(handle_, nullptr);
    }
    ASSERT_EQ(startStitcher(handle_, 1.0f), 0);
    const std::vector<std::string> files = feed(0, 8);
    std::thread stopping([this] { EXPECT_EQ(stopStitcher(handle_), 0); });
    // Delays of 0 to 5 ms move the abort to different points of the stop, from possibly before it
    // begins to possibly after its result.
    std::this_thread::sleep_for(std::chrono::milliseconds(cycle));
    abortStitcher(handle_);
    // Both threads read handle_ until here; the join must come before the next cycle replaces it.
    stopping.join();
    EXPECT_EQ(resetStitcherAsync(handle_), 0);
    EXPECT_LE(CallbackLog::results().size(), 1u);
    EXPECT_TRUE(CallbackLog::errors().empty());
    // A result means that the stop got ahead of the abort, and the files are then not judged.
    if (CallbackLog::results().empty()) {
      for (const std::string& file : files) EXPECT_FALSE(fs::exists(file)) << file;
    }
  }
}

TEST_F(Lifecycle, GetUnitPredictionWritesNothing) {
  float value = 1.0f;
  float* units = &value;
  EXPECT_EQ(getUnitPrediction(handle_, &units), 0);
  EXPECT_EQ(units, &value);
}

// Many runs, each stopped or reset while a frame thread keeps feeding it.
TEST(LifecycleCycles, AgainstALiveFrameThread) {
  const ScratchFolder scratch;
  const std::string config = smallConfig();
  for (int cycle = 0; cycle < 12; ++cycle) {
    SCOPED_TRACE("cycle " + std::to_string(cycle));
    CallbackLog::clear();
    const std::string folder = scratch.path() + "/run" + std::to_string(cycle);
    const StitcherHandle handle = initStitcherFromBuffer(bytesOf(config), config.size(), folder.c_str(),
                                                         CallbackLog::onReset, CallbackLog::onResult, CallbackLog::onError);
    ASSERT_NE(handle, nullptr);
    std::atomic<bool> feeding{true};
    std::atomic<int> frames{0};
    // The camera stands at the pan's start until the run begins, then pans and stands at its end:
    // however late a loaded machine starts or stops the run, it never sees a cut.
    std::atomic<int> origin{std::numeric_limits<int>::max()};
    std::vector<std::string> announced;  // the frame thread's until it is joined
    std::thread frame_thread([&] {
      for (int k = 0; feeding; ++k) {
        // With origin at its maximum the difference is negative and clamps to 0. With origin 2, k
        // = 2 gives 0, k = 5 gives 3, and from k = 13 on it stays at 11, the last frame.
        const int step = std::clamp(k - origin.load(), 0, static_cast<int>(pan().size()) - 1);
        const FrameDataInput input = nv12Input(pan().nv12(step), 1000 + 1000 * k / 30);
        Answer answer;
        processFrame(handle, &input, &answer.record);
        if (answer.record.isKeyframe) announced.push_back(answer.record.localPath);
        // Counted after the call and the push, so a wait on this number waits for whole frames.
        ++frames;
        // A camera leaves the frame lock free between frames; a thread that never did would
        // starve the control calls waiting for it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    while (frames < 2) std::this_thread::yield();  // some frames come before the run
    // After n counted frames the loop is at k = n, where the difference is 0: the pan starts from
    // the view it was standing at.
    origin = frames.load();
    ASSERT_EQ(startStitcher(handle, 1.0f), 0);
    const int started_at = frames;
    while (frames < started_at + 3 + cycle % 4) std::this_thread::yield();
    // Even cycles stop and odd ones reset, after 3 to 6 further frames depending on the cycle.
    const bool stopping = cycle % 2 == 0;
    EXPECT_EQ(stopping ? stopStitcher(handle) : resetStitcherAsync(handle), 0);
    while (frames < started_at + 8 + cycle % 4) std::this_thread::yield();  // and some after it
    feeding = false;
    // The join must precede the release, since the thread still uses the handle, and it makes the
    // list of announced files readable here.
    frame_thread.join();
    EXPECT_EQ(releaseStitcher(handle), 0);

    // Every keyframe announced was written by a stopped run and deleted by a reset one.
    ASSERT_FALSE(announced.empty());
    // Looked at after the release, so this also shows that releasing a stopped run leaves its
    // files in place.
    for (const std::string& file : announced) EXPECT_EQ(fs::exists(file), stopping) << file;
    EXPECT_EQ(CallbackLog::results().size(), stopping ? 1u : 0u);
    for (const int code : CallbackLog::codes()) EXPECT_EQ(code, ERROR_STITCH_MAX_KEYFRAMES);
  }
}

}  // namespace
}  // namespace flowtest
