#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "platform/devices/CaptureDevice.h"
#include "platform/devices/CaptureOutputs.h"

namespace platform {

class CapturePreviewLayer;

// The notifications a session posts to NotificationCenter::shared(), with the session as sender, on
// the thread where it happened.
inline constexpr std::string_view kSessionRuntimeErrorNotification = "AVCaptureSessionRuntimeErrorNotification";
inline constexpr std::string_view kSessionDidStartRunningNotification = "AVCaptureSessionDidStartRunningNotification";
inline constexpr std::string_view kSessionDidStopRunningNotification = "AVCaptureSessionDidStopRunningNotification";
// The user-info key of a runtime error, whose value is the error as errorJson writes it.
inline constexpr std::string_view kSessionErrorKey = "AVCaptureSessionErrorKey";
// The domain of the errors cameras report.
inline constexpr std::string_view kCaptureErrorDomain = "AVFoundationErrorDomain";
// The capture error of no more precise kind ("The operation could not be completed").
inline constexpr long kCaptureUnknownErrorCode = -11800;

// An error as a notification carries it ({"domain", "code", "description"}), and back (none for
// another form).
nlohmann::json errorJson(const Error& error);
std::optional<Error> errorFromJson(const nlohmann::json& value);

// A camera as the input of a session.
class CaptureDeviceInput {
 public:
  // The input for `device`; the device's refusal when it cannot be one now.
  static std::variant<std::shared_ptr<CaptureDeviceInput>, Error> make(std::shared_ptr<CaptureDevice> device);

  const std::shared_ptr<CaptureDevice>& device() const { return device_; }

 private:
  explicit CaptureDeviceInput(std::shared_ptr<CaptureDevice> device) : device_(std::move(device)) {}
  std::shared_ptr<CaptureDevice> device_;
};

// Connects one camera input to a video-data output, a photo output and preview layers, and runs the
// camera's frame stream while it runs. At most one input and one output of each kind; an output
// belongs to one session at a time. startRunning and stopRunning block until the camera has started
// or stopped: call them off the main thread. Safe to use from any thread.
class CaptureSession : public std::enable_shared_from_this<CaptureSession> {
 public:
  static std::shared_ptr<CaptureSession> make();
  ~CaptureSession();
  CaptureSession(const CaptureSession&) = delete;
  CaptureSession& operator=(const CaptureSession&) = delete;

  // Changes between the two calls take effect together at the outermost commit: a running stream
  // restarts once with the new input and outputs; until then they never wait for the camera, nor for
  // a start or stop under way. Changes outside take effect at once.
  void beginConfiguration();
  void commitConfiguration();

  SessionPreset sessionPreset() const;
  // Also makes the camera of the input (when there is one, or when one is added) take the preset's format.
  void setSessionPreset(SessionPreset preset);

  // False when the session has an input already or its camera does not support the session's preset.
  bool canAddInput(const CaptureDeviceInput& input) const;
  void addInput(std::shared_ptr<CaptureDeviceInput> input);  // throws std::logic_error unless canAddInput
  void removeInput(const std::shared_ptr<CaptureDeviceInput>& input);
  std::vector<std::shared_ptr<CaptureDeviceInput>> inputs() const;
  // The input's camera; none without an input.
  std::shared_ptr<CaptureDevice> videoDevice() const;

  // False when the output is in a session, the session has an output of its kind, or the input's
  // camera cannot serve it (its pixel format, stills).
  bool canAddOutput(const CaptureOutput& output) const;
  void addOutput(std::shared_ptr<CaptureOutput> output);  // throws std::logic_error unless canAddOutput
  void removeOutput(const std::shared_ptr<CaptureOutput>& output);
  std::vector<std::shared_ptr<CaptureOutput>> outputs() const;

  // Starts the camera's stream and posts did-start; nothing when running. Without an input the
  // session runs without frames.
  void startRunning();
  // Stops the stream and posts did-stop; nothing when not running.
  void stopRunning();
  bool isRunning() const;

  // For CapturePreviewLayer::setSession: the layer receives the session's frames until detached.
  void attachPreviewLayer(const std::shared_ptr<CapturePreviewLayer>& layer);
  void detachPreviewLayer(const CapturePreviewLayer* layer);

 private:
  CaptureSession() = default;
  void reconfigure();  // after a change that affects the stream
  void startStream();  // under control_
  void stopStream();   // under control_
  void deliver(std::uint64_t stream, const SampleBuffer& frame, VideoOrientation orientation, FrameConsumed consumed);
  void fail(std::uint64_t stream, const Error& error);
  void post(std::string_view name, nlohmann::json userInfo = nullptr);

  std::mutex control_;        // serialises starting and stopping the stream; taken before mutex_
  mutable std::mutex mutex_;  // guards everything below
  int configurationDepth_ = 0;
  bool pendingChange_ = false;  // a change that affects the stream waits for the outermost commit
  SessionPreset preset_ = SessionPreset::hd1280x720;
  std::shared_ptr<CaptureDeviceInput> input_;
  std::shared_ptr<VideoDataOutput> videoOutput_;
  std::shared_ptr<PhotoOutput> photoOutput_;
  std::vector<std::weak_ptr<CapturePreviewLayer>> previewLayers_;
  bool running_ = false;
  std::shared_ptr<CaptureDevice> streaming_;  // the camera whose stream runs for this session
  std::uint64_t deviceStream_ = 0;            // that stream's number with the camera
  std::uint64_t stream_ = 0;                  // counts stream starts; frames of an older stream are ignored
};

}  // namespace platform
