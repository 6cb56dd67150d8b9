#pragma once

#include <memory>
#include <optional>

#include <opencv2/core/mat.hpp>
#include <opencv2/core/types.hpp>

#include "Proxy/StitchCameraProxy.h"
#include "Tools/CaptureDeviceFormats.h"
#include "platform/devices/CaptureOutputs.h"
#include "platform/devices/CapturePreviewLayer.h"
#include "platform/devices/CaptureSession.h"
#include "platform/dispatch/Executor.h"

namespace vantelle {

// The preview area of a screen `screen` points large for a preview `limitRatio` times as tall as it is
// wide, at the top left: full height and narrower when the ratio exceeds the screen's own, else full
// width and shorter.
cv::Rect2d previewAreaFor(cv::Size2d screen, double limitRatio);

// The back camera of the photo-series screen. It samples every fifth video frame (upright BGRA) on its
// queue "com.quennet.videosamplequeue", crops it to the preview area, scales it to 360x640 and hands
// the 360x640 pixel buffer (B, G, R, A), the 360x640 image (BGR) and, with a requested shot, the
// full-resolution crop (BGR) to its delegate on the main thread. In mix mode a shot is a still from
// the photo output instead, delivered the same way with its crop. Made with make() and used on the
// main thread.
class StitchCamera final : public platform::VideoDataOutputSampleBufferDelegate,
                           public platform::PhotoCaptureDelegate,
                           public std::enable_shared_from_this<StitchCamera> {
 public:
  // A camera for the first back TrueDepth, dual or wide-angle camera found; without any of them there
  // is no camera and start fails.
  static std::shared_ptr<StitchCamera> make();
  // Stops the capture session and detaches the outputs.
  ~StitchCamera() override;

  std::shared_ptr<StitchCameraProxy> delegate() const { return delegate_.lock(); }
  void setDelegate(std::weak_ptr<StitchCameraProxy> delegate) { delegate_ = std::move(delegate); }
  const std::shared_ptr<platform::CaptureSession>& captureSession() const { return captureSession_; }
  std::shared_ptr<platform::CaptureDevice> camera() const { return camera_; }
  // Replaces the camera; before start only.
  void setCamera(std::shared_ptr<platform::CaptureDevice> camera) { camera_ = std::move(camera); }
  // The preview, filling the preview area; none until a start succeeded. The screen shows it under
  // its other content.
  std::shared_ptr<platform::CapturePreviewLayer> previewLayer() const { return previewLayer_; }
  // The area frames are cropped to; none until a start succeeded.
  std::optional<cv::Rect2d> previewArea() const { return previewArea_; }

  // Sets up input and outputs for `spec` (frame mode, or mix mode with a photo output), installs the
  // preview for a preview `limitRatio` times as tall as wide and starts the session on a background
  // queue. A step that fails ends the start quietly: no preview, no session, no frames.
  void start(const VideoSpec& spec, bool isMix, double limitRatio);
  // Asks for a shot: in frame mode the next delivery carries the artwork; in mix mode a still is taken.
  void takePhoto();
  // Sets the exposure target bias, clamped to the camera's range.
  void changeExposure(float bias);

  void captureOutput(platform::VideoDataOutput& output, const platform::SampleBuffer& sampleBuffer,
                     const platform::CaptureConnection& connection) override;
  void didFinishProcessingPhoto(platform::PhotoOutput& output, const std::optional<platform::CapturePhoto>& photo,
                                const std::optional<platform::Error>& error) override;

 private:
  StitchCamera();
  bool setupInput(const VideoSpec& spec);
  bool setupOutput();
  bool setupPhotoOutput();
  // Crops, scales and delivers one upright BGRA frame; false when it cannot be converted.
  bool deliver(const cv::Mat& frame, std::shared_ptr<const void> keepAlive, bool isPhoto);

  std::weak_ptr<StitchCameraProxy> delegate_;
  const std::shared_ptr<platform::CaptureSession> captureSession_ = platform::CaptureSession::make();
  std::shared_ptr<platform::CaptureDevice> camera_;
  const std::shared_ptr<platform::Executor> outputQueue_;  // "com.quennet.videosamplequeue"
  std::shared_ptr<platform::VideoDataOutput> videoOutput_;
  std::shared_ptr<platform::PhotoOutput> photoDataOutput_;
  std::shared_ptr<platform::CapturePreviewLayer> previewLayer_;
  int fpsSpace_ = 0;     // output queue only: frames since the last sampled one
  bool isMix_ = true;
  bool inTake_ = false;  // main thread only: a frame-mode shot is pending
  std::optional<cv::Rect2d> previewArea_;  // written by start before the session runs
};

}  // namespace vantelle
