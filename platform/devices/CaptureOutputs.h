#pragma once

#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <thread>

#include "platform/devices/CaptureDevice.h"
#include "platform/dispatch/Executor.h"
#include "platform/foundation/Error.h"
#include "platform/media/SampleBuffer.h"

namespace platform {

class CaptureSession;
class VideoDataOutput;
class PhotoOutput;

// What a session's outputs have in common: they belong to at most one session.
class CaptureOutput {
 public:
  enum class Kind { videoData, photo };

  virtual ~CaptureOutput() = default;
  Kind kind() const { return kind_; }

 protected:
  explicit CaptureOutput(Kind kind) : kind_(kind) {}

 private:
  friend class CaptureSession;
  const Kind kind_;
  std::weak_ptr<const CaptureSession> owner_;  // set and read by the session under its own lock

 protected:
  // The session the output is in; none when it is in none.
  std::shared_ptr<const CaptureSession> owner() const;
};

// The link from a session's camera to a video-data output: how its frames are turned.
struct CaptureConnection {
  VideoOrientation videoOrientation = VideoOrientation::landscapeRight;  // the sensor's own, unless set
};

// Receives a video-data output's frames on the output's queue.
class VideoDataOutputSampleBufferDelegate {
 public:
  virtual ~VideoDataOutputSampleBufferDelegate() = default;
  virtual void captureOutput(VideoDataOutput& output, const SampleBuffer& sampleBuffer,
                             const CaptureConnection& connection) = 0;
};

// Hands a session's frames to a delegate on a queue, in a pixel format and orientation of its choice.
// With late-frame discarding on (the default), a frame that arrives while the delegate still handles
// the one before is dropped, so a slow delegate never builds a backlog.
class VideoDataOutput final : public CaptureOutput, public std::enable_shared_from_this<VideoDataOutput> {
 public:
  VideoDataOutput() : CaptureOutput(Kind::videoData) {}

  // The delegate (held weakly) and the queue it is called on. Clearing it (null delegate) waits for a
  // delegate call under way on another thread to return; later frames reach nobody.
  void setSampleBufferDelegate(std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate,
                               std::shared_ptr<Executor> queue);

  PixelFormat pixelFormat() const;
  void setPixelFormat(PixelFormat format);  // the video settings' pixel format type; nv12 until set
  bool alwaysDiscardsLateVideoFrames() const;
  void setAlwaysDiscardsLateVideoFrames(bool discard);
  CaptureConnection connection() const;
  void setVideoOrientation(VideoOrientation orientation);

  // The session's frame, on the camera's thread: queued for the delegate or dropped; `consumed` is
  // told when the delegate has returned or the frame was dropped.
  void deliver(const SampleBuffer& frame, FrameConsumed consumed);

 private:
  void run(const SampleBuffer& frame);

  mutable std::mutex mutex_;  // guards everything below
  std::condition_variable idle_;
  std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate_;
  std::shared_ptr<Executor> queue_;
  PixelFormat pixelFormat_ = PixelFormat::nv12;
  bool discardsLateFrames_ = true;
  CaptureConnection connection_;
  int queued_ = 0;                      // frames posted and not yet handled
  std::optional<std::thread::id> inCall_;  // the thread inside the delegate, if any
};

// A still, as a photo output hands it over: upright BGRA at the camera's active format size.
struct CapturePhoto {
  SampleBuffer pixelBuffer;
};

// What one still is taken with.
struct PhotoSettings {
  bool autoStillImageStabilization = false;
  bool highResolutionPhoto = false;
  int photoQualityPrioritization = 2;  // 1 speed, 2 balanced, 3 quality
};

// Receives the photo output's stills, on a global queue.
class PhotoCaptureDelegate {
 public:
  virtual ~PhotoCaptureDelegate() = default;
  // The still, or the error that kept it from being taken.
  virtual void didFinishProcessingPhoto(PhotoOutput& output, const std::optional<CapturePhoto>& photo,
                                        const std::optional<Error>& error) = 0;
};

// Takes stills from the session's camera.
class PhotoOutput final : public CaptureOutput, public std::enable_shared_from_this<PhotoOutput> {
 public:
  PhotoOutput() : CaptureOutput(Kind::photo) {}

  bool highResolutionCaptureEnabled = false;
  int maxPhotoQualityPrioritization = 2;  // 1 speed, 2 balanced, 3 quality

  // Takes one still with `settings` and reports it to `delegate` (held weakly) on a global queue; an
  // error when the output is in no running session or the camera has no frame.
  void capturePhoto(const PhotoSettings& settings, std::weak_ptr<PhotoCaptureDelegate> delegate);
};

}  // namespace platform
