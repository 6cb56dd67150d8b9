// Frame intake: decoding, motion, unit boxes and the choice and naming of keyframes.
#include <climits>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "flow/src/lindqor_api.h"
#include "flow/src/stitch/frame_conversion.h"
#include "flow/src/stitch/frame_tracking.h"
#include "flow_models.h"
#include "shelfsim/nv12.h"
#include "shelfsim/path.h"
#include "shelfsim/simulation.h"
#include "stitcher_test_support.h"

namespace flowtest {
namespace {

namespace fs = std::filesystem;

const shelfsim::Scene& shelf() {
  static const shelfsim::Scene scene = shelfsim::Scene::shelf(41, {1300.0, 1500.0, 1.0});
  return scene;
}

// Portrait 360 x 640 frames 0.8 m from the shelf; each moves 30 mm (18 px) to the right.
const shelfsim::CameraSpec kSmallCamera{360, 640, 30.0, 0.0};
const shelfsim::Pose kStart{400, 800, 800};

// Frames 0 to 7 of the pan, then frame 0 nudged by 5 mm (3 px), then a view of another shelf.
const ShelfPan& strip() {
  static const ShelfPan pan = [] {
    ShelfPan frames(shelf(), kSmallCamera, kStart, {30, 0, 0}, 8);
    frames.append(ShelfPan(shelf(), kSmallCamera, {kStart.x_mm + 5, kStart.y_mm, kStart.distance_mm}, {}, 1));
    frames.append(ShelfPan(shelfsim::Scene::shelf(42, {1300.0, 1500.0, 1.0}), kSmallCamera, kStart, {}, 1));
    return frames;
  }();
  return pan;
}
constexpr int kNudged = 8;
constexpr int kElsewhere = 9;

// A stitcher writing into `scratch`, with the shipped configuration and `changes`.
StitcherHandle makeStitcher(const ScratchFolder& scratch, const nlohmann::json& changes = nlohmann::json::object()) {
  const std::string config = configJson(changes);
  return initStitcherFromBuffer(reinterpret_cast<const unsigned char*>(config.data()), config.size(),
                                scratch.path().c_str(), CallbackLog::onReset, CallbackLog::onResult,
                                CallbackLog::onError);
}

TEST(ConvertFrame, NV12NV21AndBgrGiveTheSameFrame) {
  const cv::Mat& nv12 = strip().nv12(0);
  cv::Mat nv21 = nv12.clone();  // the chroma pairs swapped
  for (int r = nv12.rows * 2 / 3; r < nv12.rows; ++r) {
    for (int c = 0; c < nv12.cols; c += 2) std::swap(nv21.at<uchar>(r, c), nv21.at<uchar>(r, c + 1));
  }
  cv::Mat bgr;
  cv::cvtColor(nv12, bgr, cv::COLOR_YUV2BGR_NV12);
  const struct {
    const char* what;
    const cv::Mat& pixels;
    int format;
  } inputs[] = {{"NV12", nv12, 1}, {"NV21", nv21, 0}, {"B, G, R", bgr, 4}};

  lindqor::Frame frames[3];
  for (int i = 0; i < 3; ++i) {
    FrameDataInput input = nv12Input(nv12, 7);
    input.buffer = inputs[i].pixels.data;
    input.bufferFormat = inputs[i].format;
    ASSERT_EQ(lindqor::convertFrameDataInputToFrame(&input, frames[i]), 0) << inputs[i].what;
    EXPECT_TRUE(frames[i].image.empty()) << inputs[i].what;  // decoded only when needed
    ASSERT_EQ(lindqor::decodeFrameImage(input, frames[i]), 0) << inputs[i].what;
    EXPECT_EQ(cv::norm(frames[i].image, bgr, cv::NORM_INF), 0) << inputs[i].what;
    EXPECT_EQ(frames[i].timestamp, 7);
    EXPECT_EQ(frames[i].index, -1);
    // The landscape frame's thumbnail is turned upright: 240 across, 135 down.
    EXPECT_EQ(frames[i].smallImage.size(), cv::Size(240, 135)) << inputs[i].what;
  }
  // From the luma plane or from the decoded colours, the thumbnail is the same but for rounding
  // and colours beyond the range.
  cv::Mat difference;
  cv::absdiff(frames[0].smallImage, frames[2].smallImage, difference);
  EXPECT_LT(cv::mean(difference)[0], 0.5);
  EXPECT_LT(cv::countNonZero(difference > 2), static_cast<int>(difference.total() / 100));
  EXPECT_EQ(cv::norm(frames[0].smallImage, frames[1].smallImage, cv::NORM_INF), 0);
}

TEST(ConvertFrame, ThumbnailMapsTheLongerSideAcross) {
  const struct {
    int width, height, orientation;
    cv::Size thumbnail;
  } cases[] = {
      {1920, 1080, 90, {240, 135}},
      {1920, 1080, 0, {135, 240}},
      {720, 1280, 0, {240, 135}},
      {720, 1280, 90, {135, 240}},
      {500, 500, 0, {240, 240}},
  };
  for (const auto& c : cases) {
    cv::Mat bgr(c.height, c.width, CV_8UC3, cv::Scalar(10, 20, 30));
    FrameDataInput input{bgr.data, 4, c.width, c.height, c.orientation, 0, {}, {}, 0};
    lindqor::Frame frame;
    ASSERT_EQ(lindqor::convertFrameDataInputToFrame(&input, frame), 0);
    EXPECT_EQ(frame.smallImage.size(), c.thumbnail) << c.width << "x" << c.height << " turned " << c.orientation;
  }
}

TEST(ConvertFrame, RefusesWhatItCannotRead) {
  unsigned char pixels[300 * 3] = {};
  const struct {
    const char* what;
    unsigned char* buffer;
    int format, width, height;
  } cases[] = {
      {"no buffer", nullptr, 1, 8, 8},
      {"no width", pixels, 1, 0, 8},
      {"negative height", pixels, 4, 8, -2},
      {"odd NV12 width", pixels, 1, 7, 8},
      {"odd NV21 height", pixels, 0, 8, 5},
      {"unknown format 2", pixels, 2, 8, 8},
      {"unknown format 3", pixels, 3, 8, 8},
      {"YUV rows beyond int", pixels, 1, 2, INT_MAX - 1},
      {"too flat for a thumbnail", pixels, 4, 300, 1},
  };
  for (const auto& c : cases) {
    FrameDataInput input{c.buffer, c.format, c.width, c.height, 90, 0, {}, {}, 0};
    lindqor::Frame frame;
    EXPECT_EQ(lindqor::convertFrameDataInputToFrame(&input, frame), -1) << c.what;
  }
  lindqor::Frame frame;
  EXPECT_EQ(lindqor::convertFrameDataInputToFrame(nullptr, frame), -1);
}

// One step of a keyframe script.
enum class Act { Frame, Start, Stop };
struct Step {
  Act act = Act::Frame;
  int frame = 0;              // strip frame fed
  int64_t timestamp = 0;      // its timestamp
  int result = 0;             // processFrame's answer
  std::string keyframe = "";  // the keyframe's file name; empty when the frame is none
  int format = 1;             // buffer format fed
  int width_change = 0;       // added to the frame's width
};

Step start() { return {.act = Act::Start}; }
Step stop() { return {.act = Act::Stop}; }

struct Script {
  const char* what;
  nlohmann::json config;
  std::vector<Step> steps;
  std::vector<int> codes;  // errors reported, in order
};

// The strip's frames lie 18 px apart: a pan at 18 px per frame interval when fed 33 ms apart,
// at 9 px per frame interval (under the 10 px a keyframe needs) when every other frame is lost.
TEST(KeyframeChoice, ScriptsOfFrames) {
  const nlohmann::json kSep500 = {{"key_frame_sep", 500}};
  const nlohmann::json kSep50 = {{"key_frame_sep", 50}};
  const Script scripts[] = {
      {"the first frame of a run is a keyframe even when nothing moves",
       kSep500,
       {start(), {.frame = 0, .timestamp = 1000, .keyframe = "keyframe_1000.jpg"}, {.frame = 0, .timestamp = 9000}},
       {}},
      {"motion under 10 px per frame interval never makes a keyframe",
       kSep500,
       {start(), {.frame = 0, .timestamp = 0, .keyframe = "keyframe_0.jpg"}, {.frame = kNudged, .timestamp = 5000}},
       {}},
      {"fed at 30 frames a second, 18 px steps make keyframes",
       kSep50,
       {start(),
        {.frame = 0, .timestamp = 0, .keyframe = "keyframe_0.jpg"},
        {.frame = 1, .timestamp = 33},
        {.frame = 2, .timestamp = 67, .keyframe = "keyframe_67.jpg"},
        {.frame = 3, .timestamp = 100},
        {.frame = 4, .timestamp = 133, .keyframe = "keyframe_133.jpg"}},
       {}},
      {"the same steps with every other frame dropped move no faster",
       kSep50,
       {start(),
        {.frame = 0, .timestamp = 0, .keyframe = "keyframe_0.jpg"},
        {.frame = 1, .timestamp = 67},
        {.frame = 2, .timestamp = 133},
        {.frame = 3, .timestamp = 200},
        {.frame = 4, .timestamp = 267}},
       {}},
      {"a keyframe must follow the last by more than key_frame_sep",
       kSep50,
       {start(),
        {.frame = 0, .timestamp = 0, .keyframe = "keyframe_0.jpg"},
        {.frame = 1, .timestamp = 50},
        {.frame = 2, .timestamp = 51, .keyframe = "keyframe_51.jpg"}},
       {}},
      {"a frame the scene cannot be followed into is a keyframe once key_frame_sep has passed",
       kSep500,
       {start(),
        {.frame = 0, .timestamp = 0, .keyframe = "keyframe_0.jpg"},
        {.frame = kElsewhere, .timestamp = 400},
        {.frame = kElsewhere, .timestamp = 900},
        {.frame = 0, .timestamp = 1000, .keyframe = "keyframe_1000.jpg"}},
       {}},
      {"a timestamp going back counts as far ahead; a repeated one names its files by index",
       kSep50,
       {start(),
        {.frame = 0, .timestamp = 1000, .keyframe = "keyframe_1000.jpg"},
        {.frame = 1, .timestamp = 1051, .keyframe = "keyframe_1051.jpg"},
        {.frame = 2, .timestamp = 1000, .keyframe = "keyframe_1000_2.jpg"},
        {.frame = 3, .timestamp = 1000}},
       {}},
      {"timestamp 0 stands for the frame counter",
       kSep50,
       {start(),
        {.frame = 0, .timestamp = 5, .keyframe = "keyframe_5.jpg"},
        {.frame = 1, .timestamp = 40},
        {.frame = 2, .timestamp = 70, .keyframe = "keyframe_70.jpg"},
        {.frame = 3, .timestamp = 100},
        {.frame = 4, .timestamp = 110},
        {.frame = 5, .timestamp = 0, .keyframe = "keyframe_5_2.jpg"}},
       {}},
      {"the first keyframe beyond the maximum raises 606 once",
       {{"key_frame_sep", 50}, {"max_num_keyframes", 2}},
       {start(),
        {.frame = 0, .timestamp = 0, .keyframe = "keyframe_0.jpg"},
        {.frame = 1, .timestamp = 51, .keyframe = "keyframe_51.jpg"},
        {.frame = 2, .timestamp = 102, .result = 1},
        {.frame = 3, .timestamp = 153}},
       {ERROR_STITCH_MAX_KEYFRAMES}},
      {"unreadable frames raise 602 and change nothing",
       kSep500,
       {start(),
        {.frame = 0, .timestamp = 0, .result = 1, .format = 2},
        {.frame = 0, .timestamp = 0, .result = 1, .width_change = -1},
        {.frame = 0, .timestamp = 0, .result = 1, .format = 3},
        {.frame = 0, .timestamp = 0, .keyframe = "keyframe_0.jpg"}},
       {ERROR_STITCH_PROCESS, ERROR_STITCH_PROCESS, ERROR_STITCH_PROCESS}},
      {"no keyframes before the run starts or after it stops",
       kSep500,
       {{.frame = 0, .timestamp = 0},
        {.frame = 1, .timestamp = 600},
        start(),
        {.frame = 2, .timestamp = 1200, .keyframe = "keyframe_1200.jpg"},
        stop(),
        {.frame = 3, .timestamp = 1800},
        {.frame = 4, .timestamp = 2400}},
       {}},
  };
  for (const Script& script : scripts) {
    SCOPED_TRACE(script.what);
    CallbackLog::clear();
    const ScratchFolder scratch;
    const StitcherHandle handle = makeStitcher(scratch, script.config);
    ASSERT_NE(handle, nullptr);
    std::vector<std::string> announced;
    for (size_t i = 0; i < script.steps.size(); ++i) {
      const Step& step = script.steps[i];
      if (step.act != Act::Frame) {
        ASSERT_EQ(step.act == Act::Start ? startStitcher(handle, 1.0f) : stopStitcher(handle), 0);
        continue;
      }
      FrameDataInput input = nv12Input(strip().nv12(step.frame), step.timestamp);
      input.bufferFormat = step.format;
      input.width += step.width_change;
      Answer answer;
      EXPECT_EQ(processFrame(handle, &input, &answer.record), step.result) << "step " << i;
      EXPECT_EQ(answer.record.isKeyframe, !step.keyframe.empty()) << "step " << i;
      EXPECT_EQ(answer.record.numberOfBoxes, 0) << "step " << i;  // no unit detector
      const std::string expected_path = step.keyframe.empty() ? "" : scratch.path() + "/" + step.keyframe;
      EXPECT_EQ(answer.record.localPath, expected_path) << "step " << i;
      if (!step.keyframe.empty()) {
        const std::string stem = expected_path.substr(0, expected_path.size() - 4);
        EXPECT_EQ(answer.record.compressedPath, stem + "_compressed_.jpg") << "step " << i;
        announced.push_back(step.keyframe);
        announced.push_back(stem.substr(scratch.path().size() + 1) + "_compressed_.jpg");
      }
    }
    EXPECT_EQ(CallbackLog::codes(), script.codes);
    for (const Reported& r : CallbackLog::errors()) EXPECT_EQ(r.thread, std::this_thread::get_id());
    // Every keyframe announced has its two files once the run is over, and no other exists.
    EXPECT_EQ(stopStitcher(handle), 0);
    std::vector<std::string> written;
    for (const std::string& name : scratch.files()) {
      if (name != "panorama.jpg") written.push_back(name);
    }
    std::sort(announced.begin(), announced.end());
    EXPECT_EQ(written, announced);
    EXPECT_EQ(releaseStitcher(handle), 0);
  }
}

// A frame of another size than the one before (the camera switched formats) cannot be tracked
// against it: no motion, and tracking resumes with the frames that follow.
TEST(FrameIntake, AFrameOfAnotherSizeHasNoMotion) {
  const ScratchFolder scratch;
  const StitcherHandle handle = makeStitcher(scratch);
  ASSERT_NE(handle, nullptr);
  ASSERT_EQ(startStitcher(handle, 1.0f), 0);
  cv::Mat other;
  cv::resize(shelfsim::bgrFromNv12(strip().nv12(1)), other, {300, 400});  // 4:3, not 16:9
  const cv::Mat other_nv12 = shelfsim::nv12FromBgr(other);
  const cv::Mat* frames[] = {&strip().nv12(0), &other_nv12, &strip().nv12(2), &strip().nv12(3)};
  const int directions[] = {0, 0, 0, 1};  // the scene moves left from frame 2 to 3
  for (int k = 0; k < 4; ++k) {
    const FrameDataInput input = nv12Input(*frames[k], 100 * k);
    Answer answer;
    ASSERT_EQ(processFrame(handle, &input, &answer.record), 0) << "frame " << k;
    EXPECT_EQ(answer.record.moveDirection, directions[k]) << "frame " << k;
  }
  EXPECT_EQ(stopStitcher(handle), 0);
  EXPECT_EQ(releaseStitcher(handle), 0);
}

// The scene's shift between frames as frame intake tracks it.
class SceneTracking : public ::testing::Test {
 protected:
  // Tracks frames [begin, end) of `pan` one after the other; frame k's result at [k - begin]. With
  // `keep_pyramids`, each thumbnail's tracking pyramid is built once and kept for the next frame's
  // search, as frame intake does; without, the tracker works from the plain thumbnails.
  static std::vector<lindqor::Frame> track(const ShelfPan& pan, int begin, int end, bool keep_pyramids = false) {
    std::vector<lindqor::Frame> frames;
    std::vector<cv::Mat> previous_pyramid;
    for (int k = begin; k < end; ++k) {
      const FrameDataInput input = nv12Input(pan.nv12(k), 33 * k);
      lindqor::Frame frame;
      EXPECT_EQ(lindqor::convertFrameDataInputToFrame(&input, frame), 0);
      lindqor::detectTrackPoints(frame);
      if (keep_pyramids) {
        std::vector<cv::Mat> pyramid = lindqor::trackingPyramid(frame.smallImage);
        if (!frames.empty()) lindqor::measureMotion(frames.back(), previous_pyramid, frame, pyramid);
        previous_pyramid = std::move(pyramid);
      } else if (!frames.empty()) {
        lindqor::measureMotion(frames.back(), frame);
      }
      frames.push_back(std::move(frame));
    }
    return frames;
  }

  // A pan with a passer-by crossing close to the camera from frame 20 on.
  static ShelfPan passerByPan() {
    shelfsim::SimulationSpec spec;
    spec.seed = 1;
    spec.scene = {3000.0, 1600.0, 1.0};
    spec.camera = {360, 640, 15.0, 0.0};
    spec.frames = 60;
    spec.passer_by = {1.0, 2.5};
    return ShelfPan{shelfsim::Simulation(spec)};
  }

  // A walk along a shelf in depth, frames a quarter of a second apart.
  static ShelfPan farApartWalk() {
    const shelfsim::SceneSpec shelf{3000.0, 2200.0, 1.0, shelfsim::kShelfDepth, 3};
    const shelfsim::CameraSpec camera{360, 640, 4.0, 0.0};
    return ShelfPan(shelfsim::Simulation(
        shelfsim::Scene::shelf(1, shelf), camera,
        shelfsim::presetPath(shelfsim::PathKind::Walk, shelf.width_mm, shelf.height_mm, camera, 5.0, 1, {},
                             {1000.0, shelfsim::kShelfDepth.wall_mm}),
        20, 1));
  }

  // 3 px steps, then 12 px steps from frame 8 on, then a jump of 200 px.
  static ShelfPan paceAndJumpPan() {
    ShelfPan pan(shelf(), kSmallCamera, kStart, {5, 0, 0}, 8);
    pan.append(ShelfPan(shelf(), kSmallCamera, {kStart.x_mm + 40, kStart.y_mm, kStart.distance_mm}, {20, 0, 0}, 6));
    pan.append(ShelfPan(shelf(), kSmallCamera, {kStart.x_mm + 480, kStart.y_mm, kStart.distance_mm}, {}, 1));
    return pan;
  }

  // Where frame k - 1's centre shows in frame k, less the centre: the shelf's true shift.
  static cv::Point2f trueShift(const ShelfPan& pan, int k) {
    const cv::Point2f centre(pan.camera().width / 2.0f, pan.camera().height / 2.0f);
    std::vector<cv::Point2f> moved;
    cv::perspectiveTransform(std::vector<cv::Point2f>{centre}, moved, cv::Mat(pan.frameBFromFrameA(k - 1, k)));
    return moved[0] - centre;
  }
};

// A passer-by crossing close to the camera covers most of the corners for a while: their mean
// follows it, the scene's shift stays with the shelf.
TEST_F(SceneTracking, FollowsTheShelfBehindAPasserBy) {
  const ShelfPan pan = passerByPan();
  const std::vector<lindqor::Frame> frames = track(pan, 20, 40);
  float worst_mean = 0.0f;
  for (int k = 21; k < 40; ++k) {
    const lindqor::Frame& frame = frames[k - 20];
    const cv::Point2f truth = trueShift(pan, k);
    worst_mean = std::max(worst_mean, static_cast<float>(cv::norm(frame.motion - truth)));
    if (!frame.scene.shift) {  // hidden for a frame: what it looks for next stays the shelf's
      EXPECT_TRUE(frame.scene.lost) << "frame " << k;
      ASSERT_TRUE(frame.scene.followed) << "frame " << k;
      EXPECT_LE(cv::norm(*frame.scene.followed - truth), 3.0) << "frame " << k;
      continue;
    }
    EXPECT_LE(cv::norm(*frame.scene.shift - truth), 1.5) << "frame " << k << ", truth " << truth;
  }
  EXPECT_GT(worst_mean, 15.0f);  // the mean went with the passer-by
}

// Frames a quarter of a second apart, walking along a shelf in depth: many corners are not found
// again, and those the tracker left short of where they went must not shorten the motion. Summed
// over the frames between two keyframes, it stays with the scene's shift.
TEST_F(SceneTracking, MotionBetweenFramesFarApartIsThatOfTheCornersFoundAgain) {
  const std::vector<lindqor::Frame> frames = track(farApartWalk(), 12, 20);
  cv::Point2f motion, scene;
  for (size_t k = 1; k < frames.size(); ++k) {
    ASSERT_TRUE(frames[k].scene.shift) << "frame " << k + 12;
    motion += frames[k].motion;
    scene += *frames[k].scene.shift;
  }
  EXPECT_LE(cv::norm(motion - scene), 0.1 * cv::norm(scene)) << "motion " << motion << ", scene " << scene;
}

TEST_F(SceneTracking, TakesUpAChangeOfPaceAndLosesTheSceneAcrossAJump) {
  const ShelfPan pan = paceAndJumpPan();
  const std::vector<lindqor::Frame> frames = track(pan, 0, pan.size());
  for (int k = 1; k < pan.size() - 1; ++k) {
    ASSERT_TRUE(frames[k].scene.shift) << "frame " << k;
    EXPECT_LE(cv::norm(*frames[k].scene.shift - trueShift(pan, k)), 1.0) << "frame " << k;
  }
  const lindqor::Frame& jumped = frames.back();
  EXPECT_FALSE(jumped.scene.shift);
  EXPECT_TRUE(jumped.scene.lost);
}

// Frame intake builds each thumbnail's pyramid once and keeps it for the next frame's search: the
// motions and scene must be those tracking from the thumbnails finds, bit for bit, across a
// passer-by, frames far apart, a change of pace and a jump.
TEST_F(SceneTracking, KeptPyramidsTrackAsTheThumbnailsDo) {
  struct Case {
    const char* what;
    ShelfPan pan;
    int begin, end;
  };
  const ShelfPan pace = paceAndJumpPan();
  const Case cases[] = {{"passer-by", passerByPan(), 18, 42},
                        {"frames far apart", farApartWalk(), 10, 20},
                        {"change of pace and a jump", pace, 0, pace.size()}};
  for (const Case& c : cases) {
    const std::vector<lindqor::Frame> plain = track(c.pan, c.begin, c.end);
    const std::vector<lindqor::Frame> kept = track(c.pan, c.begin, c.end, true);
    ASSERT_EQ(plain.size(), kept.size());
    for (size_t k = 1; k < plain.size(); ++k) {
      SCOPED_TRACE(std::string(c.what) + ", frame " + std::to_string(c.begin + static_cast<int>(k)));
      EXPECT_EQ(kept[k].motion, plain[k].motion);
      EXPECT_EQ(kept[k].moveDirection, plain[k].moveDirection);
      EXPECT_EQ(kept[k].scene.shift, plain[k].scene.shift);
      EXPECT_EQ(kept[k].scene.lost, plain[k].scene.lost);
      EXPECT_EQ(kept[k].scene.followed, plain[k].scene.followed);
      EXPECT_EQ(kept[k].scene.framesSinceTold, plain[k].scene.framesSinceTold);
    }
  }
}

// Unit boxes found on every tenth frame and moved with the scene in between, for the phone's
// landscape NV12 frames turned upright and for upright B, G, R frames alike.
TEST(UnitBoxes, FollowTheSceneBetweenDetections) {
  // The detector's box maps to (200, 560, 320, 160) on an upright 720 x 1280 frame.
  const std::string model = unitDetectorModel(5, 1, {160, 160, 80, 40, 0.9f});
  const UnitDetectorHandle detector = initUnitDetectorFromBuffer(asBytes(model).data(), model.size());
  ASSERT_NE(detector, nullptr);
  const cv::Rect2f found(200, 560, 320, 160);

  // 720 x 1280 frames 1 m from the shelf (about 0.96 px per mm), 25 mm (24 px) apart.
  const shelfsim::CameraSpec camera{720, 1280, 30.0, 0.0};
  const ShelfPan pan(shelf(), camera, {500, 800, 1000}, {25, 0, 0}, 12);
  const double step_px = 25 * shelfsim::focalLength(camera) / 1000;

  for (const bool nv12 : {true, false}) {
    SCOPED_TRACE(nv12 ? "NV12, turned" : "B, G, R, upright");
    const ScratchFolder scratch;
    const StitcherHandle handle = makeStitcher(scratch);
    ASSERT_NE(handle, nullptr);
    for (int k = 0; k < pan.size(); ++k) {
      FrameDataInput input = nv12Input(pan.nv12(k), 100 * k);
      const cv::Mat upright = shelfsim::bgrFromNv12(pan.nv12(k));
      if (!nv12) input = {upright.data, 4, upright.cols, upright.rows, 0, 100 * k, {}, {}, 0};
      Answer answer;
      ASSERT_EQ(processFrame(handle, &input, &answer.record), 0);
      ASSERT_EQ(answer.record.numberOfBoxes, 1);
      const float* box = answer.record.boxes;
      // Boxes are fractions of the upright frame: 720 across, 1280 down.
      const double moved = k % 10 == 0 ? 0.0 : -step_px * (k % 10);
      EXPECT_NEAR(box[0] * 720, found.x + moved, 1.0 + 0.5 * (k % 10)) << "frame " << k;
      EXPECT_NEAR(box[1] * 1280, found.y, 1.0 + 0.5 * (k % 10)) << "frame " << k;
      EXPECT_FLOAT_EQ(box[2] * 720, found.width) << "frame " << k;
      EXPECT_FLOAT_EQ(box[3] * 1280, found.height) << "frame " << k;
      EXPECT_EQ(answer.record.moveDirection, k == 0 ? 0 : 1) << "frame " << k;  // the scene moves left
    }
    EXPECT_EQ(releaseStitcher(handle), 0);
  }
  EXPECT_EQ(releaseUnitDetector(detector), 0);
}

}  // namespace
}  // namespace flowtest
