#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>

#include "platform/devices/CaptureDevice.h"

namespace platform {

// A camera a test drives by hand: it delivers a frame when told to, in the form the session asks
// for, with rows padded to a chosen alignment, and refuses locks, inputs, stills or its stream on cue.
class FakeCaptureDevice final : public CaptureDevice {
 public:
  // A camera described by `description`, whose frames are filled with `color` (B, G, R, A).
  explicit FakeCaptureDevice(CaptureDeviceDescription description);

  // A back camera of `type` with the usual formats at 1 to 30 and 1 to 60 frames per second
  // (1280x720, 1920x1080, 3840x2160) and all three presets.
  static std::shared_ptr<FakeCaptureDevice> standard(CaptureDeviceType type, std::string uniqueID = "fake");

  // The colour of the frames (B, G, R, A) and the alignment of their rows in bytes.
  void setColor(std::uint8_t blue, std::uint8_t green, std::uint8_t red, std::uint8_t alpha = 255);
  void setRowAlignment(std::size_t bytes);

  // Scripted refusals; none to stop refusing.
  void setLockRefusal(std::optional<Error> error);
  void setInputRefusal(std::optional<Error> error);
  void setStillsAvailable(bool available);

  // Whether a session runs the stream, and what it asked for.
  bool isStreaming() const;
  StreamRequest streamRequest() const;
  // How many configuration locks were asked for (granted or refused).
  int lockRequests() const;

  // Delivers one frame of the active format at `time` on the calling thread; false when not streaming.
  // `consumed` (optional) is told when the consumer is done with it.
  bool deliverFrame(MediaTime time, FrameConsumed consumed = nullptr);
  // Breaks the stream with `error`; false when not streaming.
  bool failStream(const Error& error);

  std::optional<Error> inputRefusal() const override;
  void startStreaming(const StreamRequest& request, FrameSink sink) override;
  void stopStreaming() override;
  std::optional<SampleBuffer> captureStill() override;

 protected:
  std::optional<Error> lockRefusal() const override;

 private:
  SampleBuffer frame(PixelFormat format, VideoOrientation orientation, MediaTime time) const;

  mutable std::mutex mutex_;  // guards everything below
  std::uint8_t color_[4] = {0, 0, 255, 255};
  std::size_t rowAlignment_ = 64;
  std::optional<Error> lockRefusal_;
  std::optional<Error> inputRefusal_;
  bool stillsAvailable_ = true;
  mutable int lockRequests_ = 0;
  std::optional<FrameSink> sink_;
  StreamRequest request_;
};

}  // namespace platform
