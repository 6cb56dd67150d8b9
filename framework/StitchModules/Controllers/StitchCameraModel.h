#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Model/CameraConfig.h"
#include "Model/ShotRecords.h"
#include "Proxy/StitchCVProxy.h"
#include "Proxy/StitchCameraProxy.h"
#include "Proxy/StitchMotionProxy.h"
#include "StitchModules/Controllers/PhotoSeriesSettings.h"
#include "StitchModules/Controllers/StitchCameraView.h"
#include "Utils/HexColor.h"
#include "platform/dispatch/Clock.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/Timer.h"
#include "platform/foundation/NotificationCenter.h"

namespace vantelle {

class StitchCV;
class StitchCamera;
class StitchMotion;

// What the two hint lines of the photo-series screen show.
struct HintLabels {
  std::string hint;  // labelHint: the photo count or a plain hint
  bool hintVisible = false;
  std::string error;  // errorHint: warnings and engine errors
  bool errorVisible = false;
};

// The photo engine's hint box as the screen draws it over the preview.
struct HintBox {
  std::vector<std::int32_t> points;  // x1, y1, ... x4, y4 in pixels of the engine's hint frame; empty: none
  std::int32_t frameWidth = 0;       // the hint frame's size
  std::int32_t frameHeight = 0;
  RgbColor color{0, 0, 0, 0};        // fill; clear when there is no box
};

// Which of the screen's command buttons take taps. Enabled buttons are opaque; a disabled take or
// finish button is drawn at alpha 0.5 (the undo button keeps its alpha).
struct CommandButtons {
  bool take = false;    // buttonStart
  bool finish = false;  // buttonFinish
  bool retake = false;  // buttonRetake
};

// The photo-series screen without its widgets: it drives the camera, the stability tracker and the
// photo engine, decides the hints, the hint box and the button states, keeps the series and hands
// photos, the finish record and the cancel to the entry controller's closures. Its widgets
// (StitchCameraView) paint what it decides and report taps back.
//
// Each engine call carries its action. While a take, undo or finish is with the engine, further frames
// go as track (the frame that carries a shot's artwork always goes as take), and only the answer or
// error of that very call settles it: so one accepted undo deletes exactly one shot, and a call that
// failed, or came back as another action (a holder's first frame is a reset), returns the screen to
// track instead of leaving it waiting.
//
// Made with make() on the main thread (it uses the main executor installed then); main thread only.
class StitchCameraModel final : public StitchCameraProxy,
                                public StitchCVProxy,
                                public StitchMotionProxy,
                                public std::enable_shared_from_this<StitchCameraModel> {
 public:
  static constexpr int kMaxPhotoHint = 50;  // photos after which the hint names the maximum

  // A screen for `config`; `sceneId` is kept for the entry controller.
  static std::shared_ptr<StitchCameraModel> make(const CameraConfig& config, std::string sceneId);
  ~StitchCameraModel() override;
  StitchCameraModel(const StitchCameraModel&) = delete;
  StitchCameraModel& operator=(const StitchCameraModel&) = delete;

  // The entry controller's closures. Images are BGR.
  // The series ended: every photo, the panorama preview and the stitching-information text; or, when
  // the host's countdown ran out, nothing.
  std::function<void(const std::vector<ParameterImager>& photos, const cv::Mat& panorama, const std::string& info)>
      endTakePhotoCallback = [](const auto&, const auto&, const auto&) {};
  // The quality dialog's undo was chosen: the verdict and 0.
  std::function<void(int verdict, int)> eventCallBack = [](int, int) {};
  // Cancel: the path of every photo, in order.
  std::function<void(const std::vector<std::string>& paths)> cancelTakePhotoCallback = [](const auto&) {};
  // A photo kept (true: its image, the count now taken, its pair text) or withdrawn (false: an empty
  // image, 0, ""), with its id and the yaw of the last out-of-window sample in degrees.
  std::function<void(bool kept, const cv::Mat& image, std::int64_t count, const std::string& pair,
                     const std::string& photoId, float yaw)>
      takeSinglePhotoCallback = [](bool, const auto&, std::int64_t, const auto&, const auto&, float) {};
  // The user asked for the video mode.
  std::function<void(bool)> changeTakeModeCallBack = [](bool) {};

  // The widgets; held weakly. Without them shots skip their animation.
  void setView(std::weak_ptr<StitchCameraView> view) { view_ = std::move(view); }

  // When the screen's view is built: reports the start, makes the camera (the ultra-wide one when
  // asked for and present), the tracker and the quality models, observes the host's countdown and,
  // 0.1 s later, lays a framing mask (mask styles 3 and 4, which turn the series to single photos).
  void load();
  // On appearing: starts the camera in frame mode at 20 fps for a 16:9 preview.
  void startCamera();
  // On leaving: stops the tracker and the camera and drops the last shot's image.
  void stopCamera();

  // The user's commands.
  void startClicked();   // take a shot
  void retakeClicked();  // undo the last one
  void finishClicked();  // end the series
  void cancelClicked();  // leave it (also the back button)
  void didTap();         // the preview strip: the panorama full screen
  // The tilt guide moved the phone model; `turnHintStarted` when it began its turn hint.
  void tiltGuideMoved(bool turnHintStarted);

  // Shows `text` (empty: clears, showing the count) unless a hint of higher priority went up less
  // than 1 s ago on the main executor's steady clock.
  void updateHintLabel(const std::string& text, std::int64_t priority, bool isError);
  // Works out which command buttons take taps.
  void setTakeButtonState();

  // What the widgets show.
  const PhotoSeriesSettings& settings() const { return settings_; }
  const std::string& sceneId() const { return sceneId_; }
  const CameraConfig& cameraConfig() const { return cameraConfig_; }
  bool isStitch() const { return isStitch_; }
  CVHandlerType cvType() const { return cvType_; }
  const HintLabels& labels() const { return labels_; }
  const HintBox& hintBox() const { return hintBox_; }
  const CommandButtons& buttons() const { return buttons_; }
  // The preview strip's image: the engine's latest panorama preview (the last shot in single-photo
  // mode); also the panorama handed over at finish. Empty when the strip is empty.
  const cv::Mat& previewStripImage() const { return previewStripImage_; }
  const std::vector<ParameterImager>& photos() const { return currentSavedImageArray_; }
  bool isStable() const { return isStable_; }
  bool isCVPass() const { return isCVPass_; }
  bool isTakeAnimationRunning() const { return intakeanimation_; }
  float currentYaw() const { return currentYaw_; }
  // The host's countdown: shown with its seconds, or hidden.
  bool isCountdownShown() const { return isCountdownShown_; }
  std::int64_t countdownTime() const { return countdownTime_; }
  const std::shared_ptr<StitchCamera>& camera() const { return stitchCamera_; }
  const std::shared_ptr<StitchMotion>& motion() const { return stitchMotion_; }

  // StitchCameraProxy
  void startFailed() override {}
  void didFetchDataOutputSampleBuffer(const cv::Mat& pixelBuffer, const cv::Mat& scaledImage,
                                      const cv::Mat& artwork) override;
  // StitchCVProxy
  void success(const CVCallbackModel& model) override;
  void catchedError(const std::string& message, std::int64_t code, CVHandlerType requestedType) override;
  // StitchMotionProxy
  void overYawLimit(double, double) override {}
  void overPitchLimit(double, double) override {}
  void overYawAndPitchLimit(double yawRotation, double pitchRotation, bool isStable) override;
  void angleAdapted() override;
  void stable() override;
  void unStable() override;

 private:
  // The last hint shown, for the priority gate.
  struct ShownHint {
    std::string text;
    std::int64_t priority = 0;
    platform::SteadyTime time;
  };

  StitchCameraModel(const CameraConfig& config, std::string sceneId);
  std::shared_ptr<StitchCameraView> view() const { return view_.lock(); }
  void changed() const;
  void setupTools();
  void addNotification();
  void countdownReceived(const platform::Notification& notification);

  // Hands a frame to the engine with `action`, or as track while another action is with it.
  void drive(const cv::Mat& pixelBuffer, CVHandlerType action, bool carriesArtwork);
  // Runs the quality check on the shot in artworkImage_ and raises its dialog.
  void qualityCheck();
  void showHint(const CVCallbackModel& model);
  void takeAnswer(const CVCallbackModel& model);
  void photoTakeProcess(const cv::Mat& image, ParameterImager photo);
  void retakeImage();
  void clearHintBox();
  void takePhotoAnimation(const cv::Mat& image);
  // Shows the pending preview-strip image, if any.
  void runUpdateImage();
  void updatePreviewImage(const cv::Mat& image);
  void postCloseCallbackNotification() const;
  void showSingleButtonAlert(std::string message);

  const std::shared_ptr<platform::Executor> mainQueue_;
  const CameraConfig cameraConfig_;
  const PhotoSeriesSettings settings_;
  const std::string sceneId_;
  const std::string angleErrorTip_;
  std::weak_ptr<StitchCameraView> view_;

  std::shared_ptr<StitchCamera> stitchCamera_;
  std::shared_ptr<StitchMotion> stitchMotion_;
  const std::shared_ptr<StitchCV> stitchCV_;
  platform::ObserverToken countdownObserver_;
  platform::Timer maskTimer_;

  bool isStitch_;
  CVHandlerType cvType_ = CVHandlerType::track;
  std::optional<CVHandlerType> withEngine_;  // the take, undo or finish the engine has not yet answered
  bool engineAnswered_ = false;              // the engine has answered once: its reset is behind it
  std::optional<ShownHint> lastText_;
  std::vector<ParameterImager> currentSavedImageArray_;
  float currentYaw_ = 0;
  bool isStable_ = false;
  bool isCVPass_ = true;
  bool intakeanimation_ = false;
  std::optional<ParameterImager> currentPImage_;  // the shot being handed over
  cv::Mat currentScaledImage_;                    // the last frame's 360x640 image
  cv::Mat artworkImage_;                          // the last shot at full resolution
  std::optional<cv::Mat> updateImage_;            // the strip image waiting for the take animation
  cv::Mat previewStripImage_;

  HintLabels labels_;
  HintBox hintBox_;
  CommandButtons buttons_;
  bool isCountdownShown_ = false;
  std::int64_t countdownTime_ = 0;
};

}  // namespace vantelle
