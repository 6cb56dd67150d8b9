// LindqorBridge over the real engine, with the placeholder networks and a ManualExecutor as the
// main queue: set-up and its 601, frames, runs, ownership of the process-wide engine.
#include <atomic>
#include <filesystem>
#include <fstream>
#include <memory>
#include <thread>

#include <gtest/gtest.h>

#include "flow/bridge/LindqorBridge.h"
#include "placeholder_networks.h"
#include "platform/dispatch/ManualExecutor.h"
#include "stitcher_test_support.h"
#include "support/Eventually.h"

namespace flowtest {
namespace {

namespace fs = std::filesystem;
using lindqor::LindqorBridge;
using lindqor::NSFrameDataInput;
using lindqor::NSFrameDataOutput;
using lindqor::NSStitchOutput;

// Records what arrives and on which thread.
struct Recorder : lindqor::StitcherDelegate {
  void didProduceStitchResult(const NSStitchOutput& output) override {
    results.push_back(output);
    threads.push_back(std::this_thread::get_id());
  }
  void didFailWithError(int64_t code) override {
    codes.push_back(code);
    threads.push_back(std::this_thread::get_id());
  }
  std::vector<NSStitchOutput> results;
  std::vector<int64_t> codes;
  std::vector<std::thread::id> threads;
};

// Portrait 360 x 640 frames, 30 mm (18 px) apart along a small shelf.
const shelfsim::CameraSpec kCamera{360, 640, 30.0, 0.0};
const shelfsim::Pose kStart{300, 500, 800, 0.0, 0.0, 0.0};
const shelfsim::Pose kStep{30, 0.0, 0.0, 0.0, 0.0, 0.0};
// Milliseconds between frames: a 30 frames a second camera, whose pace the keyframe rule measures.
constexpr int64_t kFrameMs = 33;

const ShelfPan& pan() {
  static const ShelfPan instance(shelfsim::Scene::shelf(41, {1400.0, 1000.0, 1.0}), kCamera, kStart, kStep, 12);
  return instance;
}

NSFrameDataInput frame(const cv::Mat& nv12, int64_t timestamp, int64_t format = 1) {
  NSFrameDataInput input;
  input.setBufferFormat(format);
  input.setFrameWidth(nv12.cols);
  input.setFrameHeight(nv12.rows * 2 / 3);
  input.setOrientation(0);  // the bridge passes 90 whatever it is told
  input.setFrameTimestamp(timestamp);
  input.setFrameBufferData(std::vector<uint8_t>(nv12.datastart, nv12.dataend));
  return input;
}

void writeText(const std::string& path, const std::string& text) { std::ofstream(path, std::ios::binary) << text; }

class Bridge : public ::testing::Test {
 protected:
  Bridge() {
    fs::create_directories(models());
    for (const PlaceholderNetwork& network : placeholderNetworks()) writeText(model(network.name), network.bytes);
    writeText(config(), configJson({{"key_frame_sep", 100}}));
    bridge_->setDelegate(recorder_);
  }

  ~Bridge() override { bridge_.reset(); }

  std::string models() const { return scratch_.path() + "/models"; }
  std::string model(const std::string& name) const { return models() + "/" + name + ".onnx"; }
  std::string config() const { return scratch_.path() + "/flow_stitch_config.json"; }
  std::string saveFolder() const { return scratch_.path() + "/run/images"; }

  bool setUp(LindqorBridge& bridge, const std::string& config, const std::string& xfeature,
             const std::string& lightglue) {
    return bridge.init(config, saveFolder(), {}, {}, 0, model("best_int8"), xfeature, lightglue);
  }
  bool setUp(const std::string& config) {
    return setUp(*bridge_, config, model("xfeat_2048_1280x720_fp16"), model("lighterglue_L3_fp16"));
  }
  bool setUp() { return setUp(config()); }

  std::unique_ptr<LindqorBridge> makeBridge() {
    return std::make_unique<LindqorBridge>([this](std::function<void()> task) { main_.post(std::move(task)); });
  }

  ScratchFolder scratch_;
  platform::ManualExecutor main_;
  std::shared_ptr<Recorder> recorder_ = std::make_shared<Recorder>();
  std::unique_ptr<LindqorBridge> bridge_ = makeBridge();
};

TEST_F(Bridge, SetUpFailuresSend601AtOnceAndLeaveTheEngineAlone) {
  ASSERT_TRUE(setUp());
  ASSERT_TRUE(recorder_->codes.empty());
  fs::create_directories(scratch_.path() + "/file_parent");
  writeText(scratch_.path() + "/a_file", "x");
  const struct {
    const char* what;
    std::string config, save, xfeature, lightglue;
  } cases[] = {
      {"configuration missing", scratch_.path() + "/none.json", saveFolder(), model("xfeat_2048_1280x720_fp16"),
       model("lighterglue_L3_fp16")},
      {"XFeature missing", config(), saveFolder(), models() + "/none.onnx", model("lighterglue_L3_fp16")},
      {"LightGlue missing", config(), saveFolder(), model("xfeat_2048_1280x720_fp16"), models() + "/none.onnx"},
      {"save folder under a file", config(), scratch_.path() + "/a_file/images", model("xfeat_2048_1280x720_fp16"),
       model("lighterglue_L3_fp16")},
  };
  for (const auto& c : cases) {
    recorder_->codes.clear();
    recorder_->threads.clear();
    EXPECT_FALSE(bridge_->init(c.config, c.save, {}, {}, 0, model("best_int8"), c.xfeature, c.lightglue)) << c.what;
    EXPECT_EQ(recorder_->codes, std::vector<int64_t>{601}) << c.what;
    EXPECT_EQ(recorder_->threads.front(), std::this_thread::get_id());
    EXPECT_EQ(main_.pendingCount(), 0u) << c.what;
  }
  // The first set-up's stitcher and shared delegate are still in place.
  EXPECT_EQ(LindqorBridge::sharedInstance().delegate().lock(), recorder_);
  EXPECT_TRUE(bridge_->start(1.0f));
}

TEST_F(Bridge, FailedStitcherCreationHasReleasedTheOldOne) {
  ASSERT_TRUE(setUp());
  const std::string lacking_a_key = scratch_.path() + "/lacking.json";
  writeText(lacking_a_key, configJson({{"thresh_score", nullptr}}));
  EXPECT_FALSE(setUp(lacking_a_key));
  EXPECT_EQ(recorder_->codes, std::vector<int64_t>{601});
  EXPECT_TRUE(LindqorBridge::sharedInstance().delegate().expired());
  EXPECT_FALSE(bridge_->start(1.0f));
  EXPECT_FALSE(bridge_->processFrame(frame(pan().nv12(0), 0)));
}

TEST_F(Bridge, SecondSetUpKeepsTheFirstModels) {
  ASSERT_TRUE(setUp());
  // Files that are no models: loading them would fail, so success shows they were not loaded.
  const std::string not_a_model = scratch_.path() + "/not_a_model.onnx";
  writeText(not_a_model, "not a model");
  auto second = makeBridge();
  second->setDelegate(recorder_);
  EXPECT_TRUE(setUp(*second, config(), not_a_model, not_a_model));
  EXPECT_TRUE(recorder_->codes.empty());
  EXPECT_TRUE(second->start(1.0f));
}

TEST_F(Bridge, FramesRefusedByTheChecksGetNoAnswerAndNoError) {
  const cv::Mat& nv12 = pan().nv12(0);
  EXPECT_FALSE(bridge_->processFrame(frame(nv12, 0))) << "before any set-up";
  ASSERT_TRUE(setUp());
  ASSERT_TRUE(bridge_->start(1.0f));

  NSFrameDataInput one_more = frame(nv12, 0);
  std::vector<uint8_t> bytes = one_more.frameBufferData();
  bytes.push_back(0);
  one_more.setFrameBufferData(bytes);
  NSFrameDataInput no_width = frame(nv12, 0);
  no_width.setFrameWidth(0);
  NSFrameDataInput empty = frame(nv12, 0);
  empty.setFrameBufferData({});
  const NSFrameDataInput unknown_format = frame(nv12, 0, 5);
  for (const NSFrameDataInput* input : std::vector<const NSFrameDataInput*>{&one_more, &no_width, &empty, &unknown_format}) {
    EXPECT_FALSE(bridge_->processFrame(*input));
  }
  main_.drain();
  EXPECT_TRUE(recorder_->codes.empty());
}

TEST_F(Bridge, FormatsTheEngineRefusesReport602ThroughTheMainQueue) {
  ASSERT_TRUE(setUp());
  ASSERT_TRUE(bridge_->start(1.0f));
  const cv::Mat& nv12 = pan().nv12(0);
  // Four bytes per pixel over the same bytes: 2/3 of the rows.
  NSFrameDataInput four_bytes;
  four_bytes.setBufferFormat(3);
  four_bytes.setFrameWidth(nv12.cols / 4);
  four_bytes.setFrameHeight(nv12.rows);
  four_bytes.setFrameBufferData(std::vector<uint8_t>(nv12.datastart, nv12.dataend));
  EXPECT_FALSE(bridge_->processFrame(four_bytes));
  EXPECT_TRUE(recorder_->codes.empty());
  main_.drain();
  EXPECT_EQ(recorder_->codes, std::vector<int64_t>{602});
}

TEST_F(Bridge, AfterResetFramesAreAnsweredWithoutKeyframe) {
  ASSERT_TRUE(setUp());
  ASSERT_TRUE(bridge_->start(1.0f));
  const std::optional<NSFrameDataOutput> first = bridge_->processFrame(frame(pan().nv12(0), 0));
  ASSERT_TRUE(first);
  EXPECT_TRUE(first->isKeyframe());

  bridge_->reset();
  const std::optional<NSFrameDataOutput> after = bridge_->processFrame(frame(pan().nv12(6), 400));
  ASSERT_TRUE(after);
  EXPECT_FALSE(after->isKeyframe());
  EXPECT_EQ(after->localPath(), "");
  EXPECT_EQ(after->compressedPath(), "");
  EXPECT_EQ(after->numberOfBoxes(), 0);
  EXPECT_EQ(bridge_->getUnitPredictions(), nullptr);
}

TEST_F(Bridge, ResultReachesTheDelegateOnlyWhenTheMainQueueRuns) {
  ASSERT_TRUE(setUp());
  ASSERT_TRUE(bridge_->start(1.0f));
  std::vector<int> keyframes;
  for (int k = 0; k < pan().size(); ++k) {
    const std::optional<NSFrameDataOutput> answer = bridge_->processFrame(frame(pan().nv12(k), int64_t{k} * kFrameMs));
    ASSERT_TRUE(answer) << "frame " << k;
    if (answer->isKeyframe()) keyframes.push_back(k);
  }
  ASSERT_GE(keyframes.size(), 3u);
  ASSERT_TRUE(bridge_->stop());
  EXPECT_TRUE(recorder_->results.empty());
  EXPECT_EQ(main_.pendingCount(), 1u);

  bridge_->freeResources();  // the result no longer depends on the engine
  main_.drain();
  ASSERT_EQ(recorder_->results.size(), 1u);
  EXPECT_TRUE(recorder_->codes.empty());
  EXPECT_EQ(recorder_->threads.front(), std::this_thread::get_id());
  const NSStitchOutput& result = recorder_->results.front();
  ASSERT_EQ(result.numImages(), static_cast<int32_t>(keyframes.size()));
  ASSERT_EQ(result.homography().size(), keyframes.size() * 9);
  EXPECT_EQ(result.panoramaPath(), saveFolder() + "/panorama.jpg");
  EXPECT_GT(result.panoramaWidth(), kCamera.width);

  // Each pair of keyframes lies where the simulator put it, within 2 px at the corners.
  const auto matrix = [&](size_t i) { return cv::Matx33d(cv::Matx33f(result.homography().data() + 9 * i)); };
  for (size_t i = 1; i < keyframes.size(); ++i) {
    const cv::Matx33d estimated = matrix(i - 1).inv() * matrix(i);
    const cv::Matx33d truth = pan().frameBFromFrameA(keyframes[i], keyframes[i - 1]);
    for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(kCamera.width, 0),
                                cv::Point2d(kCamera.width, kCamera.height), cv::Point2d(0, kCamera.height)}) {
      const cv::Vec3d a = estimated * cv::Vec3d(c.x, c.y, 1), b = truth * cv::Vec3d(c.x, c.y, 1);
      EXPECT_LE(cv::norm(cv::Point2d(a[0] / a[2], a[1] / a[2]) - cv::Point2d(b[0] / b[2], b[1] / b[2])), 2.0)
          << "keyframe " << i;
    }
  }
}

// The engine's callbacks run on its threads: a post function that throws there (no main
// executor installed, no memory) must not end the process. A result that cannot be posted
// reaches the delegate as 607 when the error can be; else nothing arrives.
TEST_F(Bridge, PostFailuresOnTheEngineThreadsAreCaught) {
  for (const int refusals : {1, 2}) {
    SCOPED_TRACE(refusals == 1 ? "the result refused" : "every post refused");
    recorder_->codes.clear();
    recorder_->results.clear();
    int posts = 0;
    LindqorBridge bridge([&](std::function<void()> task) {
      if (++posts <= refusals) throw std::runtime_error("no main executor");
      main_.post(std::move(task));
    });
    bridge.setDelegate(recorder_);
    ASSERT_TRUE(setUp(bridge, config(), model("xfeat_2048_1280x720_fp16"), model("lighterglue_L3_fp16")));
    ASSERT_TRUE(bridge.start(1.0f));
    for (int k = 0; k < 3; ++k) ASSERT_TRUE(bridge.processFrame(frame(pan().nv12(k), int64_t{k} * kFrameMs)));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(bridge.stop());
    EXPECT_NE(::testing::internal::GetCapturedStderr().find("result not delivered: no main executor"),
              std::string::npos);
    main_.drain();
    EXPECT_TRUE(recorder_->results.empty());
    EXPECT_EQ(recorder_->codes, refusals == 1 ? std::vector<int64_t>{607} : std::vector<int64_t>{});
  }
}

TEST_F(Bridge, DelegateGoneBeforeTheMainQueueRunsReceivesNothing) {
  ASSERT_TRUE(setUp());
  ASSERT_TRUE(bridge_->start(1.0f));
  NSFrameDataInput refused = frame(pan().nv12(0), 0);
  refused.setBufferFormat(6);
  refused.setFrameHeight(refused.frameHeight() * 3 / 2);
  EXPECT_FALSE(bridge_->processFrame(refused));
  std::weak_ptr<Recorder> gone = recorder_;
  recorder_.reset();
  EXPECT_EQ(main_.drain(), 1u);
  EXPECT_TRUE(gone.expired());
}

TEST_F(Bridge, OnlyTheObjectThatSetTheEngineUpReleasesIt) {
  ASSERT_TRUE(setUp());
  makeBridge().reset();  // an older screen's bridge going away
  auto other = makeBridge();
  other->freeResources();
  EXPECT_TRUE(bridge_->start(1.0f));

  bridge_->freeResources();
  EXPECT_FALSE(bridge_->start(1.0f));
  EXPECT_FALSE(bridge_->stop());
  EXPECT_FALSE(bridge_->processFrame(frame(pan().nv12(0), 0)));
}

TEST_F(Bridge, OnlyTheObjectThatSetTheEngineUpAbandonsItsRun) {
  auto older = makeBridge();
  ASSERT_TRUE(setUp(*older, config(), model("xfeat_2048_1280x720_fp16"), model("lighterglue_L3_fp16")));
  ASSERT_TRUE(setUp());  // a newer screen's bridge takes the engine over
  ASSERT_TRUE(bridge_->start(1.0f));
  std::vector<int> keyframes;
  for (int k = 0; k < pan().size(); ++k) {
    if (k == pan().size() / 2) older->reset();  // the older screen's teardown, late
    const std::optional<NSFrameDataOutput> answer = bridge_->processFrame(frame(pan().nv12(k), int64_t{k} * kFrameMs));
    ASSERT_TRUE(answer) << "frame " << k;
    if (answer->isKeyframe()) keyframes.push_back(k);
  }
  ASSERT_TRUE(bridge_->stop());
  older.reset();
  main_.drain();
  ASSERT_EQ(recorder_->results.size(), 1u) << "the newer run is whole";
  EXPECT_EQ(recorder_->results.front().numImages(), static_cast<int32_t>(keyframes.size()));
  EXPECT_GT(keyframes.back(), pan().size() / 2);
}

// Frames arrive before the resources go, while they go and after: none is answered once they are gone.
TEST_F(Bridge, FreeResourcesWhileFramesArriveIsClean) {
  ASSERT_TRUE(setUp());
  ASSERT_TRUE(bridge_->start(1.0f));
  std::atomic<bool> freed = false;
  std::atomic<int> answered_before = 0;
  std::atomic<int> answered_after = 0;
  std::thread frames([&] {
    for (int k = 0, after = 0; after < 6; ++k) {
      const bool was_freed = freed.load();
      const bool answered = bridge_->processFrame(frame(pan().nv12(k % pan().size()), int64_t{k} * kFrameMs)).has_value();
      if (was_freed) {
        ++after;
        if (answered) ++answered_after;
      } else if (answered) {
        ++answered_before;
      }
    }
  });
  ASSERT_TRUE(test_support::eventually([&] { return answered_before >= 3; }));
  bridge_->reset();
  bridge_->freeResources();
  freed = true;
  frames.join();
  EXPECT_EQ(answered_after.load(), 0);
}

}  // namespace
}  // namespace flowtest
