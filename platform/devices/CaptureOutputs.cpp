#include "platform/devices/CaptureOutputs.h"

#include "platform/devices/CaptureSession.h"
#include "platform/dispatch/QueueProvider.h"

#include <utility>

namespace platform {

std::shared_ptr<const CaptureSession> CaptureOutput::owner() const { return owner_.lock(); }

void VideoDataOutput::setSampleBufferDelegate(std::weak_ptr<VideoDataOutputSampleBufferDelegate> delegate,
                                              std::shared_ptr<Executor> queue) {
  // The replaced queue may be the last owner of its thread: it is released after the lock, because
  // its destructor joins a worker that may be waiting for this lock in run().
  std::shared_ptr<Executor> replaced;
  std::unique_lock lock(mutex_);
  const bool clearing = delegate.expired() || !queue;
  delegate_ = clearing ? std::weak_ptr<VideoDataOutputSampleBufferDelegate>() : std::move(delegate);
  replaced = std::exchange(queue_, clearing ? nullptr : std::move(queue));
  if (clearing) {
    // A call from inside the delegate clears it for later frames without waiting for itself.
    idle_.wait(lock, [&] { return !inCall_ || *inCall_ == std::this_thread::get_id(); });
  }
}

PixelFormat VideoDataOutput::pixelFormat() const {
  const std::lock_guard lock(mutex_);
  return pixelFormat_;
}

void VideoDataOutput::setPixelFormat(PixelFormat format) {
  const std::lock_guard lock(mutex_);
  pixelFormat_ = format;
}

bool VideoDataOutput::alwaysDiscardsLateVideoFrames() const {
  const std::lock_guard lock(mutex_);
  return discardsLateFrames_;
}

void VideoDataOutput::setAlwaysDiscardsLateVideoFrames(bool discard) {
  const std::lock_guard lock(mutex_);
  discardsLateFrames_ = discard;
}

CaptureConnection VideoDataOutput::connection() const {
  const std::lock_guard lock(mutex_);
  return connection_;
}

void VideoDataOutput::setVideoOrientation(VideoOrientation orientation) {
  const std::lock_guard lock(mutex_);
  connection_.videoOrientation = orientation;
}

void VideoDataOutput::deliver(const SampleBuffer& frame, FrameConsumed consumed) {
  std::shared_ptr<Executor> queue;
  {
    const std::lock_guard lock(mutex_);
    const bool late = discardsLateFrames_ && queued_ > 0;
    if (!late && queue_ && !delegate_.expired()) {
      ++queued_;
      queue = queue_;
    }
  }
  if (!queue) {
    if (consumed) consumed();
    return;
  }
  // Held weakly: the output holds its queue, and a strong hold from a task that never runs (a queue
  // stopped with work pending) would keep both alive for ever. A frame for an output gone is dropped.
  queue->post([weak = weak_from_this(), frame, consumed = std::move(consumed)] {
    if (const auto self = weak.lock()) self->run(frame);
    if (consumed) consumed();
  });
}

void VideoDataOutput::run(const SampleBuffer& frame) {
  std::shared_ptr<VideoDataOutputSampleBufferDelegate> delegate;
  CaptureConnection connection;
  {
    const std::lock_guard lock(mutex_);
    delegate = delegate_.lock();
    connection = connection_;
    if (delegate) inCall_ = std::this_thread::get_id();
  }
  if (delegate) delegate->captureOutput(*this, frame, connection);
  delegate.reset();  // a delegate whose last owner was this call ends before the output says it is idle
  const std::lock_guard lock(mutex_);
  inCall_.reset();
  --queued_;
  idle_.notify_all();
}

void PhotoOutput::capturePhoto(const PhotoSettings&, std::weak_ptr<PhotoCaptureDelegate> delegate) {
  const auto session = owner();
  std::shared_ptr<CaptureDevice> device = session && session->isRunning() ? session->videoDevice() : nullptr;
  globalQueue(QualityOfService::userInitiated)->post([self = shared_from_this(), device, delegate] {
    std::optional<CapturePhoto> photo;
    if (device) {
      if (auto still = device->captureStill()) photo = CapturePhoto{*std::move(still)};
    }
    const std::optional<Error> error =
        photo ? std::nullopt
              : std::optional<Error>(Error{std::string(kCaptureErrorDomain), kCaptureUnknownErrorCode, "The operation could not be completed"});
    if (auto receiver = delegate.lock()) receiver->didFinishProcessingPhoto(*self, photo, error);
  });
}

}  // namespace platform
