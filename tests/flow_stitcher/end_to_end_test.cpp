// Whole runs through the exported functions on simulated shelf pans, checked against the
// simulator's ground truth. Frames are fed as fast as they are taken: the engine chooses keyframes
// by the frames' own times and motion, so only the worker's progress depends on the pace, and a
// test that needs the worker at a given point waits for it.
#include <chrono>
#include <filesystem>
#include <optional>
#include <thread>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/lindqor_api.h"
#include "flow_models.h"
#include "stitcher_test_support.h"
#include "support/Eventually.h"

namespace flowtest {
namespace {

namespace fs = std::filesystem;

// Portrait 360 x 640 frames 0.8 m from the shelf (0.6 px per mm); each frame moves 30 mm (18 px)
// to the right while the phone drifts a little down, closer and round.
const shelfsim::CameraSpec kCamera{360, 640, 30.0, 0.0};
const shelfsim::Pose kStart{300, 800, 800, 0.02, 0.01, -0.01};
const shelfsim::Pose kStep{30, 0.6, -0.8, -0.0005, 0.0, 0.0004};
// A keyframe every fourth frame: 133 ms apart, more than the 100 ms separation.
constexpr int kFramesPerKeyframe = 4;
constexpr int kKeyframes = 20;

const shelfsim::Scene& shelf(std::uint64_t seed) {
  static const shelfsim::Scene first = shelfsim::Scene::shelf(31, {3000.0, 1600.0, 1.0});
  static const shelfsim::Scene second = shelfsim::Scene::shelf(32, {3000.0, 1600.0, 1.0});
  return seed == 31 ? first : second;
}

int64_t captureTime(int frame) { return int64_t{frame} * 1000 / 30; }

std::string sharedConfig() {
  return configJson({{"key_frame_sep", 100}, {"max_num_keyframes", kKeyframes}});
}

// Waits for the worker to report something; the run itself is not timed.
std::optional<int> awaitError() {
  std::optional<int> code;
  test_support::eventually([&] {
    if (const auto codes = CallbackLog::codes(); !codes.empty()) code = codes.front();
    return code.has_value();
  });
  return code;
}

class EndToEnd : public ::testing::Test {
 protected:
  void SetUp() override { CallbackLog::clear(); }

  void TearDown() override {
    if (handle_ != nullptr) {
      EXPECT_EQ(releaseStitcher(handle_), 0);
    }
  }

  void init(const std::string& config) {
    handle_ = initStitcherFromBuffer(reinterpret_cast<const unsigned char*>(config.data()), config.size(),
                                     saveFolder().c_str(), CallbackLog::onReset, CallbackLog::onResult,
                                     CallbackLog::onError);
    ASSERT_NE(handle_, nullptr);
    ASSERT_EQ(startStitcher(handle_, 1.0f), 0);
  }

  // Feeds frames [begin, end) of `pan`, stamped 30 frames a second; returns the frames that became
  // keyframes.
  std::vector<int> feed(const ShelfPan& pan, int begin, int end) {
    std::vector<int> keyframes;
    for (int k = begin; k < end; ++k) {
      const FrameDataInput input = nv12Input(pan.nv12(k), captureTime(k));
      Answer answer;
      EXPECT_EQ(processFrame(handle_, &input, &answer.record), 0) << "frame " << k;
      if (answer.record.isKeyframe) {
        keyframes.push_back(k);
        paths_.push_back(answer.record.localPath);
        paths_.push_back(answer.record.compressedPath);
      }
    }
    return keyframes;
  }

  std::string saveFolder() const { return scratch_.path() + "/run"; }

  ScratchFolder scratch_;
  StitcherHandle handle_ = nullptr;
  std::vector<std::string> paths_;  // full-size keyframe files, in keyframe order
};

cv::Point2d project(const cv::Matx33d& H, cv::Point2d p) {
  const cv::Vec3d q = H * cv::Vec3d(p.x, p.y, 1.0);
  return {q[0] / q[2], q[1] / q[2]};
}

// The panorama canvas as rendering measures it: truncated projected corners, bounded.
cv::Size canvasOf(const std::vector<cv::Matx33d>& pano_from_kf, cv::Size keyframe) {
  std::vector<cv::Point2f> points;
  for (const cv::Matx33d& H : pano_from_kf) {
    for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(keyframe.width, 0),
                                cv::Point2d(keyframe.width, keyframe.height), cv::Point2d(0, keyframe.height)}) {
      const cv::Point2f p = project(cv::Matx33d(cv::Matx33f(H)), c);
      points.emplace_back(std::trunc(p.x), std::trunc(p.y));
    }
  }
  return cv::boundingRect(points).size();
}

TEST_F(EndToEnd, SiftPanOfTwentyKeyframesMatchesGroundTruth) {
  const ShelfPan pan(shelf(31), kCamera, kStart, kStep, kFramesPerKeyframe * (kKeyframes - 1) + 1);
  init(sharedConfig());
  const std::vector<int> keyframes = feed(pan, 0, pan.size());
  ASSERT_EQ(keyframes.size(), size_t{kKeyframes});
  ASSERT_EQ(stopStitcher(handle_), 0);

  EXPECT_TRUE(CallbackLog::errors().empty());
  const std::vector<Delivered> results = CallbackLog::results();
  ASSERT_EQ(results.size(), 1u);
  const Delivered& result = results.front();
  EXPECT_NE(result.thread, std::this_thread::get_id());
  ASSERT_EQ(result.homographies.size(), size_t{kKeyframes});

  const cv::Size frame(kCamera.width, kCamera.height);
  for (int i = 1; i < kKeyframes; ++i) {
    const cv::Matx33d estimated = result.homographies[i - 1].inv() * result.homographies[i];
    const cv::Matx33d truth = pan.frameBFromFrameA(keyframes[i], keyframes[i - 1]);
    for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(frame.width, 0),
                                cv::Point2d(frame.width, frame.height), cv::Point2d(0, frame.height)}) {
      EXPECT_LE(cv::norm(project(estimated, c) - project(truth, c)), 2.0) << "keyframe " << i << " corner " << c;
    }
  }

  EXPECT_EQ(result.panoramaSize, canvasOf(result.homographies, frame));
  EXPECT_EQ(result.panoramaPath, saveFolder() + "/panorama.jpg");
  EXPECT_EQ(cv::imread(result.panoramaPath).size(), result.panoramaSize);
  EXPECT_EQ(result.featureSize, cv::Size(360, 640));
  EXPECT_GT(result.score, 0.0f);
  for (const std::string& path : paths_) EXPECT_TRUE(fs::exists(path)) << path;  // the caller's now
}

TEST_F(EndToEnd, CutToAnotherShelfReports603AndEndsTheRun) {
  ShelfPan pan(shelf(31), kCamera, kStart, kStep, 12);
  pan.append(ShelfPan(shelf(32), kCamera, {1200, 700, 800}, kStep, 24));
  init(sharedConfig());
  ASSERT_EQ(feed(pan, 0, 12).size(), 3u);
  const std::vector<int> after_cut = feed(pan, 12, 20);
  ASSERT_FALSE(after_cut.empty());
  const std::optional<int> error = awaitError();
  ASSERT_EQ(error, ERROR_STITCH_INVALID_PAIR);
  EXPECT_NE(CallbackLog::errors().front().thread, std::this_thread::get_id());

  // The worker has ended: frames are still answered, but none becomes a keyframe.
  EXPECT_TRUE(feed(pan, 20, 36).empty());
  EXPECT_EQ(stopStitcher(handle_), 0);
  EXPECT_EQ(CallbackLog::codes(), std::vector<int>{ERROR_STITCH_INVALID_PAIR});
  EXPECT_TRUE(CallbackLog::results().empty());
}

// Keyframe i's place against keyframe 0, estimated (from the delivered pano_from_kf) and true,
// within 2 px at its corners.
void expectChainMatchesTruth(const Delivered& result, const ShelfPan& pan, const std::vector<int>& keyframes) {
  ASSERT_EQ(result.homographies.size(), keyframes.size());
  const cv::Size frame(pan.camera().width, pan.camera().height);
  for (size_t i = 1; i < keyframes.size(); ++i) {
    const cv::Matx33d estimated = result.homographies[0].inv() * result.homographies[i];
    const cv::Matx33d truth = pan.frameBFromFrameA(keyframes[i], keyframes[0]);
    for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(frame.width, 0),
                                cv::Point2d(frame.width, frame.height), cv::Point2d(0, frame.height)}) {
      EXPECT_LE(cv::norm(project(estimated, c) - project(truth, c)), 2.0) << "keyframe " << i << " corner " << c;
    }
  }
}

// Share of frame a's view that frame b also shows, from the truth.
double sharedView(const ShelfPan& pan, int a, int b) {
  const float w = static_cast<float>(pan.camera().width);
  const float h = static_cast<float>(pan.camera().height);
  const std::vector<cv::Point2f> view = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  std::vector<cv::Point2f> b_in_a, shared;
  cv::perspectiveTransform(view, b_in_a, cv::Mat(pan.frameBFromFrameA(b, a)));
  return cv::intersectConvexConvex(view, b_in_a, shared) / (w * h);
}

// Whatever the pace, keyframes follow each other closely enough to overlap by half a view: a
// pan too slow for the 10 px rule still takes keyframes, and one that slows down on its way
// does not leave its last keyframe behind.
TEST_F(EndToEnd, KeyframesOverlapByHalfAViewAtAnyPace) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "registration accuracy, not synchronisation; minutes under ThreadSanitizer";
#endif
  // 0.6 px per mm: 6 px a frame is 10 mm.
  const auto leg = [](double px_per_frame) { return shelfsim::Pose{px_per_frame / 0.6, 0.02, 0.0, 0.0, 0.0, 0.0}; };
  const auto pan = [&](std::vector<std::pair<double, int>> legs) {
    shelfsim::Pose at{300, 800, 800, 0.0, 0.0, 0.0};
    std::optional<ShelfPan> frames;
    for (const auto& [px, count] : legs) {
      ShelfPan part(shelf(31), kCamera, at, leg(px), count);
      at.x_mm += leg(px).x_mm * count;
      at.y_mm += leg(px).y_mm * count;
      if (frames) frames->append(part); else frames.emplace(part);
    }
    return *frames;
  };
  const struct {
    const char* what;
    ShelfPan pan;
  } cases[] = {
      {"6 px a frame", pan({{6, 96}})},
      {"9.5 px a frame", pan({{9.5, 60}})},
      {"12 px a frame", pan({{12, 48}})},
      {"12 px, slowing to 3 px and back", pan({{12, 16}, {3, 60}, {12, 16}})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    CallbackLog::clear();
    init(configJson());
    [&] {
      const std::vector<int> keyframes = feed(c.pan, 0, c.pan.size());
      ASSERT_GE(keyframes.size(), 3u);
      for (size_t i = 1; i < keyframes.size(); ++i) {
        EXPECT_GE(sharedView(c.pan, keyframes[i - 1], keyframes[i]), 0.5) << "keyframes " << i - 1 << " and " << i;
      }
      EXPECT_EQ(stopStitcher(handle_), 0);
      EXPECT_TRUE(CallbackLog::codes().empty());
      const std::vector<Delivered> results = CallbackLog::results();
      ASSERT_EQ(results.size(), 1u);
      expectChainMatchesTruth(results.front(), c.pan, keyframes);
    }();
    EXPECT_EQ(releaseStitcher(handle_), 0);
    handle_ = nullptr;
    fs::remove_all(saveFolder());
  }
}

// The host is told of each keyframe as it is chosen; while the worker registers the pair that
// fails, more may be chosen (how many depends on how far behind the worker is). Each of them has its
// two files once the run is over, and none is chosen once the worker has failed.
TEST_F(EndToEnd, CutAwayMidPairLeavesEveryAnnouncedKeyframeItsFiles) {
  const struct {
    int before_cut;    // frames of the first shelf
    bool all_at_once;  // every frame fed at once, else those after the cut's keyframe once the worker failed
  } cases[] = {{12, true}, {20, true}, {12, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.before_cut << " frames before the cut, "
                                    << (c.all_at_once ? "all at once" : "the rest after the failure"));
    CallbackLog::clear();
    paths_.clear();
    ShelfPan pan(shelf(31), kCamera, kStart, kStep, c.before_cut);
    pan.append(ShelfPan(shelf(32), kCamera, {1200, 700, 800}, kStep, 24));
    init(sharedConfig());
    std::vector<int> keyframes;
    int fed = 0;
    while (fed < pan.size() && (c.all_at_once || keyframes.empty() || keyframes.back() < c.before_cut)) {
      for (const int k : feed(pan, fed, fed + 1)) keyframes.push_back(k);
      ++fed;
    }
    // The worker fails only on the pair with the cut's keyframe: that one is always announced.
    ASSERT_GE(keyframes.back(), c.before_cut);
    if (!c.all_at_once) {
      ASSERT_EQ(awaitError(), ERROR_STITCH_INVALID_PAIR);
      EXPECT_TRUE(feed(pan, fed, pan.size()).empty()) << "a keyframe after the worker failed";
    }
    EXPECT_EQ(stopStitcher(handle_), 0);
    EXPECT_EQ(CallbackLog::codes(), std::vector<int>{ERROR_STITCH_INVALID_PAIR});
    for (const std::string& path : paths_) EXPECT_TRUE(fs::exists(path)) << path;
    EXPECT_EQ(releaseStitcher(handle_), 0);
    handle_ = nullptr;
    fs::remove_all(saveFolder());
  }
}

TEST_F(EndToEnd, KeyframeFileDeletedBeforeStopReports607) {
  const ShelfPan pan(shelf(31), kCamera, kStart, kStep, 12);
  init(sharedConfig());
  ASSERT_EQ(feed(pan, 0, 12).size(), 3u);
  // The worker writes a keyframe's file when it takes the keyframe up.
  ASSERT_TRUE(test_support::eventually([&] { return fs::exists(paths_.front()); }));
  ASSERT_TRUE(fs::remove(paths_.front()));
  EXPECT_EQ(stopStitcher(handle_), 0);
  EXPECT_EQ(CallbackLog::codes(), std::vector<int>{ERROR_STITCH_EMPTY_RESULT});
  EXPECT_TRUE(CallbackLog::results().empty());
}

TEST_F(EndToEnd, TinyNetworksRunToAResultOr603) {
  // Eight fixed keypoints with distinct unit descriptors; the matcher pairs equal descriptors.
  const std::vector<float> points = {40, 60, 600, 90, 350, 640, 90, 1200, 680, 1150, 200, 400, 500, 900, 360, 100};
  std::vector<float> descriptors(8 * 64, 0.0f);
  for (int i = 0; i < 8; ++i) descriptors[i * 64 + i] = 1.0f;
  const std::string xfeature = xfeatureModel(points, descriptors, 64, std::vector<float>(8, 0.9f));
  const std::string lightglue = lightglueModel(16);
  const XFeatureHandle xfeature_handle = initXFeatureFromBuffer(asBytes(xfeature).data(), xfeature.size());
  const LightglueHandle lightglue_handle = initLightglueFromBuffer(asBytes(lightglue).data(), lightglue.size());
  ASSERT_NE(xfeature_handle, nullptr);
  ASSERT_NE(lightglue_handle, nullptr);

  const ShelfPan pan(shelf(31), kCamera, kStart, kStep, 12);
  init(configJson({{"key_frame_sep", 100},
                   {"feature_detector_type", "XFEATURE"},
                   {"feature_matcher_type", "LIGHTGLUE"},
                   {"feature_width", 720},
                   {"feature_height", 1280}}));
  // Eight matches at most: too few to back a pair, so the run may end at its first pair, before
  // the third keyframe.
  ASSERT_GE(feed(pan, 0, 12).size(), 2u);
  EXPECT_EQ(stopStitcher(handle_), 0);
  const std::vector<int> codes = CallbackLog::codes();
  EXPECT_EQ(CallbackLog::results().size() + codes.size(), 1u);
  for (const int code : codes) EXPECT_EQ(code, ERROR_STITCH_INVALID_PAIR);

  EXPECT_EQ(releaseStitcher(handle_), 0);
  handle_ = nullptr;
  EXPECT_EQ(releaseLightglue(lightglue_handle), 0);
  EXPECT_EQ(releaseXFeature(xfeature_handle), 0);
}

}  // namespace
}  // namespace flowtest
