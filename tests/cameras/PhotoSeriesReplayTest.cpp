// A shelfsim recording played by the replay camera through the photo-series camera and the
// photo-engine holder into the real photo engine, as the photo-series screen drives them.
#include <chrono>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/StitchCV.h"
#include "Tools/StitchCamera.h"
#include "cameras/Recordings.h"
#include "cameras/VirtualCameras.h"
#include "foundation/TempFolder.h"
#include "platform/devices/ReplayCaptureDevice.h"

namespace vantelle {
namespace {

// Hands each delivery to the holder: the first to reset, then a take whenever the last shot has
// left enough of the view (as photo_replay decides), otherwise a track.
class Screen final : public StitchCameraProxy, public StitchCVProxy {
 public:
  std::shared_ptr<StitchCV> holder;
  std::vector<CVCallbackModel> answers;
  std::vector<std::int64_t> errors;
  int deliveries = 0;

  void startFailed() override {}
  void didFetchDataOutputSampleBuffer(const cv::Mat& pixelBuffer, const cv::Mat&, const cv::Mat&) override {
    ++deliveries;
    holder->handle(pixelBuffer, takeNext_ && deliveries > 1 ? CVHandlerType::take : CVHandlerType::track);
  }
  void catchedError(const std::string&, std::int64_t code, CVHandlerType) override { errors.push_back(code); }
  void success(const CVCallbackModel& model) override {
    answers.push_back(model);
    if (model.handleType == CVHandlerType::take) {
      takeNext_ = false;
      shotTaken_ = true;
    } else if (shotTaken_) {
      takeNext_ = model.isValidHintLines && model.hintOverlap < 60;
    }
  }

 private:
  bool takeNext_ = true;    // the first shot comes right after the reset
  bool shotTaken_ = false;
};

class PhotoSeriesReplayTest : public test::VirtualCamerasTest {
 protected:
  // Plays a 150-frame recording of `path` over the shelf of `seed`; what the screen received.
  std::shared_ptr<Screen> play(std::uint64_t seed, shelfsim::PathKind path) {
    const platform::test::TempFolder temp;
    shelfsim::SimulationSpec spec;
    spec.seed = seed;
    spec.path = path;
    spec.camera = {360, 640, 30.0, 0.0};
    spec.frames = 150;
    // A shelf 1.4 m wide: a pan covers about two views' widths in 30 sampled frames, a pace the
    // user keeps by following the hint.
    spec.scene = {1400.0, 1600.0, 2.0};
    const auto recording = test::writeRecording(shelfsim::Simulation(spec), temp.path(), shelfsim::RecordingFormat::Nv12);
    const auto clock = std::make_shared<platform::ManualExecutor>();
    auto opened = platform::ReplayCaptureDevice::open(recording, {clock});
    if (!std::holds_alternative<std::shared_ptr<platform::ReplayCaptureDevice>>(opened)) return nullptr;
    installCameras({std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened)});

    const auto screen = std::make_shared<Screen>();
    screen->holder = StitchCV::make();
    screen->holder->setDelegate(screen);
    const auto camera = StitchCamera::make();
    camera->setDelegate(screen);
    camera->start({20, cv::Size2d(3840, 2160)}, false, 16.0 / 9);
    settle();
    EXPECT_TRUE(camera->captureSession()->isRunning());
    for (int frame = 0; frame < 150; ++frame) {
      clock->drain();
      settle();
      clock->advance(std::chrono::microseconds(33'334));
    }
    return screen;
  }
};

TEST_F(PhotoSeriesReplayTest, ShelfPansYieldHintBoxesAndShots) {
  const struct {
    std::uint64_t seed;
    shelfsim::PathKind path;
  } cases[] = {{7, shelfsim::PathKind::PanRight}, {11, shelfsim::PathKind::PanLeft}, {3, shelfsim::PathKind::StopAndGo}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(shelfsim::pathKindName(c.path)) + " seed " + std::to_string(c.seed));
    const auto screen = play(c.seed, c.path);
    ASSERT_TRUE(screen);
    EXPECT_EQ(screen->deliveries, 30);  // every fifth of 150 frames
    int shots = 0;
    int hints = 0;
    for (const auto& answer : screen->answers) {
      if (answer.handleType == CVHandlerType::take) {
        ++shots;
        EXPECT_FALSE(answer.lastImage.empty());
        if (shots > 1) EXPECT_EQ(answer.homography.size(), 9u);
      } else if (answer.isValidHintLines && answer.hasHint) {
        ++hints;
        EXPECT_EQ(answer.hintPoints.size(), 8u);
      }
    }
    EXPECT_GE(shots, 3) << "a pan over two views' widths calls for more shots";
    EXPECT_GE(hints, 15);
    EXPECT_TRUE(screen->errors.empty());
  }
}

}  // namespace
}  // namespace vantelle
