#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "StitchModules/Managers/VideoFramePipeline.h"
#include "StitchModules/Managers/VideoScreenDisplay.h"
#include "StitchModules/Managers/VideoStitchEngine.h"
#include "Tools/DebounceManager.h"
#include "platform/devices/CaptureOutputs.h"
#include "platform/devices/CapturePreviewLayer.h"
#include "platform/devices/CaptureSession.h"
#include "platform/devices/MotionManager.h"
#include "platform/foundation/NotificationCenter.h"

namespace vantelle {

// The limits the entry controller copies from the host's configuration; set before the screen shows.
struct VideoScreenSettings {
  int stitchingMinCount = 0;    // photos needed before the stop is accepted
  int stitchingMaxCount = 200;  // photos allowed in one task
  bool isFirstUse = false;      // forces the instructions open
  bool isVideoWideAngle = false;
  float yawValue = 45;          // tilt limits of the start check, degrees
  float pitchValue = 45;
  bool isAllowChangeMode = false;
};

// The video screen's results, set by the entry controller before the screen shows. All but
// takeSinglePhotoCallback run on the main thread; that one runs on the sample queue.
struct VideoScreenCallbacks {
  // Once per photo taken (keep true) and withdrawn (false): keep, path, index, pair JSON (empty),
  // photo id, 0. A withdrawal carries the id its photo was announced with.
  VideoFramePipeline::PhotoRelay takeSinglePhotoCallback;
  // Finish: the photo paths, the panorama path and the stitching information; the countdown's end:
  // all empty.
  std::function<void(const std::vector<std::string>& photos, const std::string& panorama, const std::string& info)>
      endTakePhotoCallback;
  // Back: the photo paths.
  std::function<void(const std::vector<std::string>& photos)> cancelTakePhotoCallback;
  // The side menu's confirmed mode switch (true).
  std::function<void(bool)> changeTakeModeCallBack;
};

// What the video screen does, without widgets: its camera (permission, session, NV12 output, preview
// layer), motion and start check, the engine's set-up and its alerts, the task (start, undo, stop,
// finish, back) and the host's countdown. The frames themselves go through a VideoFramePipeline on
// the sample queue "com.quennet.videosamplequeue". It shows itself through a VideoScreenDisplay.
// Made with make() and used on the main thread (whose executor must be installed by then).
class VideoScreenModel final : public VideoFrameEvents, public std::enable_shared_from_this<VideoScreenModel> {
 public:
  static std::shared_ptr<VideoScreenModel> make(
      std::shared_ptr<VideoStitchEngine> engine = std::make_shared<MarvaneVideoEngine>());
  // Frames still queued take no shot; the output is detached and the pipeline released on the sample
  // queue after them (a frame in hand is finished): the caller never waits for the queue.
  ~VideoScreenModel() override;

  VideoScreenSettings settings;
  void setCallbacks(VideoScreenCallbacks callbacks);
  // Where the model shows itself (none: nowhere); it must outlive the model or be unset first.
  void setDisplay(VideoScreenDisplay* display);
  const VideoControls& controls() const { return controls_; }

  // The back camera chosen at construction (none without one) and, once set up, the session.
  const std::shared_ptr<platform::CaptureDevice>& camera() const { return camera_; }
  const std::shared_ptr<platform::CaptureSession>& session() const { return session_; }
  const std::shared_ptr<platform::CapturePreviewLayer>& previewLayer() const { return previewLayer_; }
  const std::shared_ptr<VideoFramePipeline>& pipeline() const { return pipeline_; }

  // Life cycle.
  // The "init" report and the countdown observer.
  void viewDidLoad();
  // Motion updates on the main queue, for the start check and the engine; none without a magnetometer.
  void startMagnetometerUpdates();
  // Sets the camera up when access is granted (asking when not yet determined).
  void checkCameraPermissions();
  // Engine, motion and session stopped.
  void viewDidDisappear();

  // The user's actions. A start tap is ignored while the earlier start still waits for the engine, and
  // within the debounce interval after it: the second tap of a double tap.
  void didStartTakePhoto();
  void didUndoPhoto();
  // The stop switch slid to its other side: true when the stop is accepted.
  bool stopSwitchValueChanged();
  void finishTakePhoto();
  void cancelClick();
  // The host's countdown: seconds left.
  void countdownReceived(int seconds);
  // The side menu's confirmed switch to the photo series.
  void changeTakeMode();

  // VideoFrameEvents.
  void frameTracked(std::vector<float> status) override;
  void engineRefused(int code) override;
  void shotFinished(std::size_t count) override;
  void undoFinished(std::size_t count) override;
  void photoLimitReached(int maxCount) override;

 private:
  explicit VideoScreenModel(std::shared_ptr<VideoStitchEngine> engine);
  void setUpCamera();
  void initSDK(std::int32_t previewWidth, std::int32_t previewHeight);
  void motionUpdated(const platform::DeviceMotion& motion);
  void closeScreen();
  void reloadPanorama();
  void publish();
  void showAlert(std::string message, AlertTitleColor color);
  std::vector<std::string> photoPaths() const;

  const std::shared_ptr<VideoStitchEngine> engine_;
  std::shared_ptr<VideoFramePipeline> pipeline_;
  VideoScreenCallbacks callbacks_;
  VideoScreenDisplay* display_ = nullptr;
  VideoControls controls_;
  std::shared_ptr<platform::CaptureDevice> camera_;
  std::shared_ptr<platform::CaptureSession> session_;
  const std::shared_ptr<platform::VideoDataOutput> output_ = std::make_shared<platform::VideoDataOutput>();
  const std::shared_ptr<platform::CapturePreviewLayer> previewLayer_ = platform::CapturePreviewLayer::make();
  std::unique_ptr<platform::MotionManager> cm_;
  platform::ObserverToken countdownObserver_;
  DebounceManager startTaps_;  // the start button's accepted taps
};

}  // namespace vantelle
