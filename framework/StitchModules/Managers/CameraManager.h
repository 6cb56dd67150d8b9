#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <utility>

#include <opencv2/core/types.hpp>

#include "StitchModules/Managers/CameraConfigProvider.h"
#include "StitchModules/Managers/CameraError.h"
#include "Tools/CaptureDeviceFormats.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/devices/CapturePreviewLayer.h"
#include "platform/devices/CaptureSession.h"
#include "platform/dispatch/Executor.h"
#include "platform/foundation/NotificationCenter.h"

namespace vantelle {

class CameraManager;

// The listener of the flow camera, held weakly.
class CameraManagerDelegate {
 public:
  virtual ~CameraManagerDelegate() = default;
  // Every video frame (NV12, the sensor's landscape orientation), on the camera's output queue.
  virtual void cameraManager(CameraManager& manager, const platform::SampleBuffer& sampleBuffer,
                             const platform::CaptureConnection& connection) = 0;
  // A camera failure, on the main thread (a refused exposure lock: on the caller's thread).
  virtual void cameraManager(CameraManager& manager, const platform::Error& error) = 0;
  // Part of the protocol; the camera never calls them.
  virtual void cameraManagerDidStartRunning(CameraManager& manager) = 0;
  virtual void cameraManagerDidStopRunning(CameraManager& manager) = 0;
};

// The back camera of the flow mode: one session with the back camera and an NV12 video-data output,
// the session preset and format chosen for the phone (4K, 1080p or 720p at 30 frames per second), manual
// exposure from the lens presets of a CameraConfigProvider, frames to the delegate on its output queue,
// runtime errors reported and the session restarted. Lens, zoom and exposure controls for the capture
// screen. Made with make() and used on the main thread, except where a member says otherwise.
class CameraManager final : public platform::VideoDataOutputSampleBufferDelegate,
                            public std::enable_shared_from_this<CameraManager> {
 public:
  // How the camera exposes.
  struct ExposureConfig {
    platform::ExposureMode mode = platform::ExposureMode::custom;
    std::optional<platform::MediaTime> duration;  // custom only
    std::optional<float> iso;                     // custom only

    // Custom, 1/500 s, ISO 400.
    static ExposureConfig defaultConfig() { return {platform::ExposureMode::custom, platform::MediaTime{1, 500}, 400.0f}; }
    friend bool operator==(const ExposureConfig&, const ExposureConfig&) = default;
  };

  // One capture request.
  struct CameraConfig {
    platform::SessionPreset preferredPreset = platform::SessionPreset::hd1280x720;
    VideoSpec preferredVideoSpec{30, cv::Size2d(1280, 720)};
    ExposureConfig exposureConfig = ExposureConfig::defaultConfig();
    LensType lensType = LensType::wide;

    // 1280x720, 30 frames per second at 1280x720, the default exposure, the wide lens.
    static CameraConfig defaultConfig() { return {}; }
  };

  // Success, or the failure.
  using Completion = std::function<void(std::optional<platform::Error> failure)>;

  // Restarts after runtime errors allowed per start request.
  static constexpr int kMaxRestarts = 3;

  // A camera whose lens presets come from `configProvider`.
  static std::shared_ptr<CameraManager> make(std::shared_ptr<const CameraConfigProvider> configProvider);
  // The flow mode's camera: its presets come from the process's flow device settings store
  // (FlowStitchConfigManager::shared(), made now if needed).
  static std::shared_ptr<CameraManager> make();
  // Detaches the output, takes the preview out of its view and leaves stopping and emptying the
  // session to the session queue: the caller never waits for the camera to stop.
  ~CameraManager() override;

  std::shared_ptr<CameraManagerDelegate> delegate() const { return delegate_.load().lock(); }
  void setDelegate(std::weak_ptr<CameraManagerDelegate> delegate) { delegate_.store(std::move(delegate)); }
  std::shared_ptr<platform::CaptureSession> session() const;
  std::shared_ptr<platform::CaptureDevice> camera() const { return camera_; }
  std::shared_ptr<platform::CapturePreviewLayer> previewLayer() const { return previewLayer_; }
  LensType currentLensType() const { return currentLensType_; }
  // The zoom reported as the zoom ratio: 0.5 ultra-wide, 2.0 telephoto, else the last request.
  float currentZoomFactor() const { return currentZoomFactor_; }

  // Checks camera access (asking the user when not determined) and configures a new, stopped session
  // for `config.lensType`. The completion runs on the main thread: synchronously for a refused access
  // or a missing camera, queued otherwise.
  void setupCamera(const CameraConfig& config, Completion completion);
  // A new preview of the session in `frame` (aspect-fit on a tablet, else aspect-fill, black), which
  // replaces the earlier one; without a session yet it shows nothing.
  std::shared_ptr<platform::CapturePreviewLayer> createPreviewLayer(cv::Rect2d frame);
  // Ask for the session to run or to stop. Requests go through one serial session queue, which brings
  // the session to the latest request, so quick starts and stops end as the last one asked.
  void startRunning();
  void stopRunning();

  // The capture request for `lens`: 1280x720 at 30 frames per second, custom exposure from the lens's
  // preset (0.002 s and ISO 400 when there is no usable preset).
  CameraConfig createConfigForLensType(LensType lens) const;

  // Lens, zoom and exposure controls.
  void switchCamera(platform::CaptureDeviceType type, double zoomFactor, Completion completion);
  void adjustZoom(double zoomFactor, Completion completion);
  void setExposureBias(float value);

  // Queries nothing in the system calls.
  std::pair<float, float> getExposureRange() const;  // target bias range; (0, 0) without a camera
  std::pair<float, float> getISORange() const;       // active format's ISO range; (0, 0) without a camera
  bool supportsPreset(platform::SessionPreset preset) const;
  bool checkExposureSupport(platform::CaptureDeviceType type) const;  // a back camera of that type with custom exposure
  struct CameraInfo {
    std::optional<platform::CaptureDeviceType> deviceType;
    bool supportsManualExposure = false;
    std::pair<double, double> zoomRange{1, 1};
  };
  CameraInfo getCurrentCameraInfo() const;

  // The video output's frames, on the output queue.
  void captureOutput(platform::VideoDataOutput& output, const platform::SampleBuffer& sampleBuffer,
                     const platform::CaptureConnection& connection) override;

 private:
  explicit CameraManager(std::shared_ptr<const CameraConfigProvider> configProvider);
  void setupNotifications();
  void configureCameraSession(const CameraConfig& request, Completion completion);
  std::optional<platform::Error> addVideoOutput(platform::CaptureSession& session);
  std::optional<platform::Error> configureExposure(platform::CaptureDevice& camera, const ExposureConfig& config);
  void sessionRuntimeError(const platform::Notification& notification);
  void requestSessionState();
  void applySessionState();
  // Before a new session: takes the output out of the old one now and stops it on the session queue,
  // without waiting for the camera.
  void tearDownSession();
  // Takes every input and output out of `session`.
  static void emptySession(platform::CaptureSession& session);
  ExposureConfig presetExposure(LensType lens) const;
  // Custom exposure with `duration` and `iso`, each clamped into the active format's range; locked by the caller.
  static void setClampedCustomExposure(platform::CaptureDevice& camera, platform::MediaTime duration, float iso);
  struct SavedExposure {
    std::optional<ExposureConfig> config;
    bool manual = false;
  };
  std::optional<SavedExposure> saveCurrentExposureSettings(LensType newLens) const;
  void restoreExposureSettings(platform::CaptureDevice& camera, const SavedExposure& saved) const;

  const std::shared_ptr<const CameraConfigProvider> configProvider_;
  std::atomic<std::weak_ptr<CameraManagerDelegate>> delegate_;  // read on the output queue
  std::shared_ptr<platform::CaptureDevice> camera_;
  std::shared_ptr<platform::CapturePreviewLayer> previewLayer_;
  const std::shared_ptr<platform::VideoDataOutput> dataOutput_ = std::make_shared<platform::VideoDataOutput>();
  // Let go of at destruction without waiting for them.
  std::shared_ptr<platform::Executor> outputQueue_;   // "com.quennet.camera.output"
  std::shared_ptr<platform::Executor> sessionQueue_;  // "com.quennet.camera.session": starts and stops
  std::optional<ExposureConfig> savedExposureConfig_;       // the exposure after a lens switch
  bool isManualExposureEnabled_ = false;
  LensType currentLensType_ = LensType::wide;
  float currentZoomFactor_ = 1.0f;
  platform::ObserverToken runtimeErrorObserver_;

  mutable std::mutex sessionMutex_;  // guards the three below, read on the session queue and at runtime errors
  std::shared_ptr<platform::CaptureSession> session_;
  bool wantsRunning_ = false;  // the latest request
  int restartsLeft_ = 0;       // restarts after runtime errors left for the latest start request
};

}  // namespace vantelle
