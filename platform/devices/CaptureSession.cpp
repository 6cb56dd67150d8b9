/*
 * Runs one camera stream for a session and passes its frames to preview layers and a video output.
 * control_ is held across a whole start, stop or restart, so these follow one another; mutex_
 * guards the fields and is released before a stream is opened or closed and before frames are
 * handed on. Where both are needed, control_ is taken first. Each stream carries a number, and
 * callbacks whose number is no longer current are ignored. Adding or removing an input or output
 * ends in reconfigure(), which restarts a running stream or, inside a configuration, leaves that
 * to the outermost commit.
 */
#include "platform/devices/CaptureSession.h"

#include <algorithm>
#include <stdexcept>
#include <utility>

#include "platform/devices/CapturePreviewLayer.h"
#include "platform/foundation/NotificationCenter.h"

namespace platform {

// errorFromJson() looks for these same three keys, so the two functions must change together.
nlohmann::json errorJson(const Error& error) {
  return {{"domain", error.domain}, {"code", error.code}, {"description", error.localizedDescription}};
}

// Gives nothing unless all three keys are there with the right types; a code of 1.5 or "5" is
// refused. The types are checked first because get() throws on a mismatch.
std::optional<Error> errorFromJson(const nlohmann::json& value) {
  if (!value.is_object()) return std::nullopt;
  const auto domain = value.find("domain");
  const auto code = value.find("code");
  const auto text = value.find("description");
  if (domain == value.end() || !domain->is_string() || code == value.end() || !code->is_number_integer() ||
      text == value.end() || !text->is_string()) {
    return std::nullopt;
  }
  return Error{domain->get<std::string>(), code->get<long>(), text->get<std::string>()};
}

// A refusal comes back as the variant's Error, not as an exception; with the constructor private,
// an input can't exist for a null device or one that refuses.
std::variant<std::shared_ptr<CaptureDeviceInput>, Error> CaptureDeviceInput::make(std::shared_ptr<CaptureDevice> device) {
  if (!device) return Error{std::string(kCaptureErrorDomain), -11814, "Cannot Record"};
  if (auto refusal = device->inputRefusal()) return *std::move(refusal);
  return std::shared_ptr<CaptureDeviceInput>(new CaptureDeviceInput(std::move(device)));
}

std::shared_ptr<CaptureSession> CaptureSession::make() { return std::shared_ptr<CaptureSession>(new CaptureSession); }

// A session released while running closes its stream here and posts no did-stop notification.
CaptureSession::~CaptureSession() {
  // Nothing can call in any more (callbacks hold the session weakly), so the locks are not needed.
  if (streaming_) streaming_->closeStream(deviceStream_);
}

void CaptureSession::beginConfiguration() {
  const std::lock_guard lock(mutex_);
  ++configurationDepth_;
}

void CaptureSession::commitConfiguration() {
  {
    const std::lock_guard lock(mutex_);
    // The zero test comes first so that a commit without a begin can't take the depth below zero.
    // After two begins the first commit only lowers the depth to 1; the second restarts the stream
    // once, however many changes were made.
    if (configurationDepth_ == 0 || --configurationDepth_ > 0 || !pendingChange_) return;
    pendingChange_ = false;
  }
  reconfigure();
}

void CaptureSession::reconfigure() {
  // Inside a configuration a change waits for nothing, not even for a start or stop under way on
  // another thread: so a session can be emptied from a thread that must not wait for the camera.
  const auto deferred = [this] {  // under mutex_
    if (configurationDepth_ > 0) pendingChange_ = true;
    return configurationDepth_ > 0;
  };
  {
    const std::lock_guard lock(mutex_);
    if (deferred()) return;
  }
  const std::lock_guard control(control_);
  {
    const std::lock_guard lock(mutex_);
    // Checked again because, while this thread waited for control_, another may have begun a
    // configuration or stopped the session.
    if (deferred() || !running_) return;
  }
  // The old stream must go first: startStream() overwrites the device and stream id that are
  // needed to close it.
  stopStream();
  startStream();
}

SessionPreset CaptureSession::sessionPreset() const {
  const std::lock_guard lock(mutex_);
  return preset_;
}

void CaptureSession::setSessionPreset(SessionPreset preset) {
  const std::lock_guard lock(mutex_);
  preset_ = preset;
  // The device is called with mutex_ held, so it must not call back into the session. Without an
  // input the preset is just kept, and addInput() applies it later.
  if (input_) input_->device()->applySessionPreset(preset);
}

bool CaptureSession::canAddInput(const CaptureDeviceInput& input) const {
  const std::lock_guard lock(mutex_);
  return !input_ && input.device()->supportsSessionPreset(preset_);
}

void CaptureSession::addInput(std::shared_ptr<CaptureDeviceInput> input) {
  if (!input || !canAddInput(*input)) throw std::logic_error("CaptureSession: the input cannot be added");
  {
    const std::lock_guard lock(mutex_);
    input->device()->applySessionPreset(preset_);
    input_ = std::move(input);
  }
  reconfigure();
}

void CaptureSession::removeInput(const std::shared_ptr<CaptureDeviceInput>& input) {
  {
    const std::lock_guard lock(mutex_);
    // An input that isn't the current one is ignored, without restarting the stream.
    if (!input || input_ != input) return;
    input_.reset();
  }
  reconfigure();
}

std::vector<std::shared_ptr<CaptureDeviceInput>> CaptureSession::inputs() const {
  const std::lock_guard lock(mutex_);
  if (!input_) return {};
  return {input_};
}

std::shared_ptr<CaptureDevice> CaptureSession::videoDevice() const {
  const std::lock_guard lock(mutex_);
  return input_ ? input_->device() : nullptr;
}

bool CaptureSession::canAddOutput(const CaptureOutput& output) const {
  const std::lock_guard lock(mutex_);
  // Refuses an output that is still in a living session, this one included; once that session is
  // gone the output is free again.
  if (!output.owner_.expired()) return false;
  const std::shared_ptr<CaptureDevice> device = input_ ? input_->device() : nullptr;
  if (output.kind() == CaptureOutput::Kind::videoData) {
    const auto& video = static_cast<const VideoDataOutput&>(output);
    // Without a camera there is no format to check against, so a free slot is enough.
    return !videoOutput_ && (!device || device->supportsPixelFormat(video.pixelFormat()));
  }
  return !photoOutput_ && (!device || device->supportsPhotoCapture());
}

void CaptureSession::addOutput(std::shared_ptr<CaptureOutput> output) {
  if (!output || !canAddOutput(*output)) throw std::logic_error("CaptureSession: the output cannot be added");
  {
    const std::lock_guard lock(mutex_);
    // Weak, because the session owns its outputs and a strong link back would keep both alive.
    output->owner_ = weak_from_this();
    if (output->kind() == CaptureOutput::Kind::videoData) {
      videoOutput_ = std::static_pointer_cast<VideoDataOutput>(std::move(output));
    } else {
      photoOutput_ = std::static_pointer_cast<PhotoOutput>(std::move(output));
    }
  }
  reconfigure();
}

void CaptureSession::removeOutput(const std::shared_ptr<CaptureOutput>& output) {
  {
    const std::lock_guard lock(mutex_);
    if (!output) return;
    if (output == videoOutput_) {
      videoOutput_.reset();
    } else if (output == photoOutput_) {
      photoOutput_.reset();
    } else {
      return;
    }
    // Without this, canAddOutput() would go on refusing the output while this session lives.
    output->owner_.reset();
  }
  reconfigure();
}

std::vector<std::shared_ptr<CaptureOutput>> CaptureSession::outputs() const {
  const std::lock_guard lock(mutex_);
  std::vector<std::shared_ptr<CaptureOutput>> all;
  if (videoOutput_) all.push_back(videoOutput_);
  if (photoOutput_) all.push_back(photoOutput_);
  return all;
}

void CaptureSession::startRunning() {
  {
    const std::lock_guard control(control_);
    {
      const std::lock_guard lock(mutex_);
      if (running_) return;
      // Set before the stream opens, because fail() ignores errors while this is false and an
      // early one would be lost.
      running_ = true;
    }
    startStream();
  }
  post(kSessionDidStartRunningNotification);
}

void CaptureSession::stopRunning() {
  {
    const std::lock_guard control(control_);
    {
      const std::lock_guard lock(mutex_);
      if (!running_) return;
      // Cleared before the stream closes, so an error reported during closing doesn't make fail()
      // post a second did-stop notification.
      running_ = false;
    }
    stopStream();
  }
  post(kSessionDidStopRunningNotification);
}

bool CaptureSession::isRunning() const {
  const std::lock_guard lock(mutex_);
  return running_;
}

// The caller holds control_. Format and orientation are read from the video output once, here, so
// a later change to them reaches the camera only with the next stream.
void CaptureSession::startStream() {
  StreamRequest request;
  std::shared_ptr<CaptureDevice> device;
  std::uint64_t stream = 0;
  {
    const std::lock_guard lock(mutex_);
    // The session still counts as running without a camera; adding an input later opens the stream
    // through reconfigure().
    if (!input_) return;
    device = input_->device();
    if (videoOutput_) request = {videoOutput_->pixelFormat(), videoOutput_->connection().videoOrientation};
    // Numbered before opening, so a frame that arrives before openStream() returns is already
    // accepted.
    stream = ++stream_;
    streaming_ = device;
  }
  const std::weak_ptr<CaptureSession> weak = weak_from_this();
  const VideoOrientation orientation = request.orientation;
  // Opened without mutex_, which deliver() and fail() need. The callbacks hold the session weakly,
  // so an open stream doesn't keep it alive.
  const std::uint64_t deviceStream = device->openStream(request, FrameSink{
      [weak, stream, orientation](const SampleBuffer& frame, FrameConsumed consumed) {
        if (auto self = weak.lock()) {
          self->deliver(stream, frame, orientation, std::move(consumed));
        } else if (consumed) {
          consumed();
        }
      },
      [weak, stream](const Error& error) {
        if (auto self = weak.lock()) self->fail(stream, error);
      }});
  const std::lock_guard lock(mutex_);
  deviceStream_ = deviceStream;
}

void CaptureSession::stopStream() {
  std::shared_ptr<CaptureDevice> device;
  std::uint64_t deviceStream = 0;
  {
    const std::lock_guard lock(mutex_);
    // Makes frames still on their way stale. If stream 3 is open, stopping moves the number to 4
    // and the next start to 5, so a late frame of stream 3 matches neither.
    ++stream_;
    device = std::move(streaming_);
    deviceStream = std::exchange(deviceStream_, 0);
  }
  // Closed without mutex_: a camera thread inside deliver() may be waiting for it, and a close
  // that waits for that thread would never end.
  if (device) device->closeStream(deviceStream);
}

void CaptureSession::deliver(std::uint64_t stream, const SampleBuffer& frame, VideoOrientation orientation,
                             FrameConsumed consumed) {
  std::shared_ptr<VideoDataOutput> output;
  std::vector<std::shared_ptr<CapturePreviewLayer>> layers;
  {
    const std::lock_guard lock(mutex_);
    // A stale frame finds no output and no layers, so it falls through to the consumed() call
    // below.
    if (stream == stream_) {
      output = videoOutput_;
      for (const auto& weak : previewLayers_) {
        if (auto layer = weak.lock()) layers.push_back(std::move(layer));
      }
    }
  }
  for (const auto& layer : layers) layer->enqueue(frame, orientation);
  if (output) {
    // The output takes over the duty to call consumed; without one it is called here, so the
    // camera hears back in both cases.
    output->deliver(frame, std::move(consumed));
  } else if (consumed) {
    consumed();
  }
}

// Takes mutex_ but not control_, which a stopRunning() on another thread may hold while it waits
// for the camera to close.
void CaptureSession::fail(std::uint64_t stream, const Error& error) {
  {
    const std::lock_guard lock(mutex_);
    // The camera's stream is over; a stop or a newer stream has already taken care of an older one.
    if (stream != stream_ || !running_) return;
    running_ = false;
    // Frames of the failed stream that arrive late are now dropped, and clearing the device keeps
    // a later stop or the destructor from closing it again.
    ++stream_;
    streaming_.reset();
    deviceStream_ = 0;
  }
  // A camera that stops delivering is a runtime error of its session, whatever failed inside it (a
  // replayed recording that cannot be read): the session reports a capture error, as the phone's do,
  // keeping the camera's own text.
  const Error runtime = error.domain == kCaptureErrorDomain
                            ? error
                            : Error{std::string(kCaptureErrorDomain), kCaptureUnknownErrorCode, error.localizedDescription};
  post(kSessionRuntimeErrorNotification, {{std::string(kSessionErrorKey), errorJson(runtime)}});
  post(kSessionDidStopRunningNotification);
}

void CaptureSession::attachPreviewLayer(const std::shared_ptr<CapturePreviewLayer>& layer) {
  const std::lock_guard lock(mutex_);
  // Layers that have gone don't unregister themselves, so their entries are cleared out when
  // another is attached or detached.
  std::erase_if(previewLayers_, [](const auto& weak) { return weak.expired(); });
  previewLayers_.push_back(layer);
}

void CaptureSession::detachPreviewLayer(const CapturePreviewLayer* layer) {
  const std::lock_guard lock(mutex_);
  std::erase_if(previewLayers_, [&](const auto& weak) {
    const auto held = weak.lock();
    return !held || held.get() == layer;
  });
}

// Called with neither lock held, so an observer that runs on this thread can call back into the
// session.
void CaptureSession::post(std::string_view name, nlohmann::json userInfo) {
  NotificationCenter::shared().post({std::string(name), this, std::move(userInfo)});
}

}  // namespace platform
