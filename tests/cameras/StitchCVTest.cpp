/*
 * Tests how a hint box is shrunk, which text belongs to an engine error code, and how a frame
 * handed to StitchCV comes back to its delegate. In the last group, handle() takes a frame and a
 * requested type, and the answer reaches Screen as a model or an error once main is drained. Tests
 * therefore hand frames over, drain, and then compare what Screen has kept. The language is shared
 * state, so the tests that compare texts set it first.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Tools/StitchCV.h"
#include "Utils/LocalizationHelper.h"
#include "cameras/Recordings.h"
#include "cameras/VirtualCameras.h"

namespace vantelle {
namespace {

// The height shrinks when the gap above or below is at least 10 % of the frame height, otherwise
// the width does. In the first case the gaps are 200 above and 40 below, so the bottom edge stays
// at 600, the height of 400 becomes 340 and the top edge moves to 260.
TEST(ShrinkHintPoints, ShrinksOneAxisKeepingTheEdgeNearerTheBorder) {
  // Corners in the order top left, top right, bottom right, bottom left, in a 360 x 640 frame.
  const auto box = [](int x0, int y0, int x1, int y1) { return std::vector<std::int32_t>{x0, y0, x1, y0, x1, y1, x0, y1}; };
  // Fractions are dropped: 64 + 0.85 * 512 = 499.2 gives 499. In the slanted box the top corners,
  // at 100 and 120, both land on 600 - 0.85 * 500 = 175, while the bottom ones keep 600 and 580.
  // The last five inputs must come back unchanged.
  const struct {
    const char* name;
    std::vector<std::int32_t> points;
    std::int32_t width;
    std::int32_t height;
    std::vector<std::int32_t> shrunk;
  } cases[] = {
      {"room above: the bottom edge stays", box(50, 200, 300, 600), 360, 640, box(50, 260, 300, 600)},
      {"room below: the top edge stays", box(50, 20, 300, 300), 360, 640, box(50, 20, 300, 258)},
      {"equal room above and below: the top edge stays", box(50, 64, 300, 576), 360, 640, box(50, 64, 300, 499)},
      {"no room above or below, more on the right: the left edge stays", box(50, 30, 300, 620), 360, 640,
       box(50, 30, 262, 620)},
      {"no room above or below, more on the left: the right edge stays", box(100, 30, 340, 620), 360, 640,
       box(136, 30, 340, 620)},
      {"touching neither, both gaps under 10 %", box(10, 40, 350, 600), 360, 640, box(10, 40, 299, 600)},
      {"a slanted box", {40, 100, 300, 120, 320, 600, 20, 580}, 360, 640, {40, 175, 300, 175, 320, 600, 20, 580}},
      {"one x for all corners", box(50, 200, 50, 600), 360, 640, box(50, 200, 50, 600)},
      {"one y for all corners", box(50, 200, 300, 200), 360, 640, box(50, 200, 300, 200)},
      {"seven values", {1, 2, 3, 4, 5, 6, 7}, 360, 640, {1, 2, 3, 4, 5, 6, 7}},
      {"no frame width", box(50, 200, 300, 600), 0, 640, box(50, 200, 300, 600)},
      {"no frame height", box(50, 200, 300, 600), 360, 0, box(50, 200, 300, 600)},
  };
  for (const auto& c : cases) EXPECT_EQ(shrinkHintPoints(c.points, c.width, c.height, 0.85f, 0.85f), c.shrunk) << c.name;

  // Extents beyond 32 bits: the left edge stays and the right one moves to 85 % of the width.
  const auto huge = shrinkHintPoints(box(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX), 360, 640, 0.85f, 0.85f);
  // Taking huge[2] as the expected value checks that both right corners agree and the other edges
  // stay; the next check covers the value itself.
  EXPECT_EQ(huge, box(INT32_MIN, INT32_MIN, huge[2], INT32_MAX));
  // The tolerance makes room for the float factor: 0.85f is about 2.4e-8 above 0.85, which over
  // this width comes to roughly 100.
  EXPECT_NEAR(huge[2], INT32_MIN + 0.85 * 4294967295.0, 1e3);
}

TEST(PhotoEngineErrorText, NamesTheCodeAndTheLocalizedMessage) {
  auto& localization = LocalizationHelper::shared();
  localization.setLanguage(CameraSDKLanguage::English);
  EXPECT_EQ(photoEngineErrorText(-1001), "Error[-1001]: Too far away from the previous image. Return to previous camera position");
  EXPECT_EQ(photoEngineErrorText(-1009), "Error[-1009]: Exceeded 100 number of images in one task");
  EXPECT_EQ(photoEngineErrorText(-1008), "Error[-1008]: Poor image stitching quality. Please retake");
  for (const int same : {-1007, -1005, -1004, -1003}) {
    EXPECT_EQ(photoEngineErrorText(same), "Error[" + std::to_string(same) + "]: Error in image stitching. Please retake");
  }
  EXPECT_EQ(photoEngineErrorText(-1002), "Error[-1002]: Inconsistent angle in the current image. Please retake");
  EXPECT_EQ(photoEngineErrorText(-1006), "Error[-1006]: Inconsistent angle in the current image. Please retake");
  // A code without a text gives an empty optional, also right next to the known range: -1010
  // follows -1009.
  for (const int silent : {0, -100, -1010, -999, 1}) EXPECT_FALSE(photoEngineErrorText(silent)) << silent;
  localization.setLanguage(CameraSDKLanguage::Chinese);
  EXPECT_NE(photoEngineErrorText(-1009)->find("100"), std::string::npos);
  // The helper is shared, so the language set here outlasts the test.
  localization.setLanguage(CameraSDKLanguage::English);
}

// Keeps what the holder hands to the screen.
class Screen final : public StitchCVProxy {
 public:
  std::vector<CVCallbackModel> models;
  struct Error {
    std::string message;
    std::int64_t code;
    CVHandlerType requestedType;
    // Lets a test compare message, code and requested type in one check.
    friend bool operator==(const Error&, const Error&) = default;
  };
  std::vector<Error> errors;
  void catchedError(const std::string& message, std::int64_t code, CVHandlerType requestedType) override {
    errors.push_back({message, code, requestedType});
  }
  void success(const CVCallbackModel& model) override { models.push_back(model); }
};

class StitchCVTest : public test::VirtualCamerasTest {
 protected:
  shelfsim::Simulation pan = [] {
    shelfsim::SimulationSpec spec;
    spec.camera = {360, 640, 30.0, 0.0};
    spec.frames = 40;
    return shelfsim::Simulation(spec);
  }();
  // GoogleTest builds a new fixture for each test, so each starts with a holder that has not seen
  // a frame.
  std::shared_ptr<StitchCV> holder = StitchCV::make();
  std::shared_ptr<Screen> screen = std::make_shared<Screen>();

  void SetUp() override {
    VirtualCamerasTest::SetUp();
    holder->setDelegate(screen);
  }
  cv::Mat frame(int index) const { return pan.renderBgra(pan.frame(index)); }
};

TEST_F(StitchCVTest, AnswersComeOnTheMainQueueAndTheFirstFrameIsAReset) {
  holder->handle(frame(0), CVHandlerType::take);  // the engine resets on a holder's first frame
  EXPECT_TRUE(screen->models.empty());
  main->drain();
  ASSERT_EQ(screen->models.size(), 1u);
  // The reset is answered as track, while requestedType still tells what the caller asked for.
  EXPECT_EQ(screen->models[0].handleType, CVHandlerType::track);
  EXPECT_EQ(screen->models[0].requestedType, CVHandlerType::take);

  holder->handle(frame(1), CVHandlerType::take);
  // Handed over after the call returned, before its answer arrived: the engine takes it too.
  holder->handle(frame(6), CVHandlerType::track);
  main->drain();
  ASSERT_EQ(screen->models.size(), 3u);
  // Refers into the screen's vector, so it must not be read once another model is added or the
  // screen is released.
  const CVCallbackModel& shot = screen->models[1];
  EXPECT_EQ(shot.handleType, CVHandlerType::take);
  EXPECT_EQ(shot.requestedType, CVHandlerType::take);
  ASSERT_FALSE(shot.lastImage.empty());
  // The frame went in as BGRA; the shot comes back with three channels at the same size.
  EXPECT_EQ(shot.lastImage.type(), CV_8UC3);
  EXPECT_EQ(shot.lastImage.size(), cv::Size(360, 640));
  EXPECT_EQ(screen->models[2].handleType, CVHandlerType::track);
  EXPECT_EQ(screen->models[2].requestedType, CVHandlerType::track);
  EXPECT_TRUE(screen->models[2].lastImage.empty());
  EXPECT_EQ(screen->models[2].hintPoints.size(), 8u);

  // A holder whose screen is gone hands its answers to nobody.
  screen.reset();
  holder->handle(frame(7), CVHandlerType::track);
  EXPECT_NO_THROW(main->drain());
}

TEST_F(StitchCVTest, AFailedEngineCallReachesTheScreenAsOneErrorAndNoModel) {
  LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English);
  holder->handle(frame(0), CVHandlerType::track);
  // Both frames are queued before the drain, so the one model below belongs to frame 0 and the one
  // error to this call.
  holder->handle(frame(1), CVHandlerType::retake);  // no shot to delete: -1005
  main->drain();
  EXPECT_EQ(screen->models.size(), 1u);
  ASSERT_EQ(screen->errors.size(), 1u);
  // The outer parentheses keep the preprocessor from splitting the braced list at its commas.
  EXPECT_EQ(screen->errors[0],
            (Screen::Error{"Error[-1005]: Error in image stitching. Please retake", -1005, CVHandlerType::retake}));

  // A code without a text (-100, a frame too small) is kept from the screen while tracking; a screen
  // waiting for a take, a deletion or the end hears of it, with no text.
  const cv::Mat tiny(4, 4, CV_8UC4, cv::Scalar(0, 0, 255, 255));
  holder->handle(tiny, CVHandlerType::track);
  main->drain();
  EXPECT_EQ(screen->errors.size(), 1u);
  for (const auto type : {CVHandlerType::take, CVHandlerType::retake, CVHandlerType::finish}) {
    holder->handle(tiny, type);
    // Draining in each round makes errors.back() the answer to this very request.
    main->drain();
    EXPECT_EQ(screen->errors.back(), (Screen::Error{"", -100, type}));
  }
  // One error from the failed retake and one from each of the three loop rounds; the tracked tiny
  // frame added none.
  EXPECT_EQ(screen->errors.size(), 4u);
  EXPECT_EQ(screen->models.size(), 1u);
}

}  // namespace
}  // namespace vantelle
