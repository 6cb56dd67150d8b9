#include "platform/devices/ReplayCaptureDevice.h"

#include <chrono>
#include <stdexcept>

#include "platform/dispatch/QueueProvider.h"
#include "platform/media/PixelConversion.h"

namespace platform {
namespace {

Duration durationOf(MediaTime time) {
  return std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(static_cast<double>(time.value) / time.timescale));
}

// How a stored frame stands: shelfsim stores upright frames taller than wide.
VideoOrientation storedOrientation(const SampleBuffer& frame) {
  return frame.height > frame.width ? VideoOrientation::portrait : VideoOrientation::landscapeRight;
}

// `frame` in the pixel format and orientation `request` asks for.
SampleBuffer converted(const SampleBuffer& frame, const StreamRequest& request) {
  const int turns = quarterTurnsFromSensor(request.orientation) - quarterTurnsFromSensor(storedOrientation(frame));
  if (turns % 4 == 0 && frame.pixelFormat == request.pixelFormat) return frame;
  return sampleBufferFrom(turnedClockwise(bgraImage(frame), turns), request.pixelFormat, frame.presentationTimeStamp);
}

}  // namespace

std::variant<std::shared_ptr<ReplayCaptureDevice>, Error> ReplayCaptureDevice::open(const std::filesystem::path& path,
                                                                                   Options options) {
  auto opened = RecordingReader::open(path);
  if (auto* error = std::get_if<Error>(&opened)) return *error;
  auto reader = std::get<std::unique_ptr<RecordingReader>>(std::move(opened));
  CaptureDeviceDescription description;
  description.uniqueID = options.uniqueID;
  description.deviceType = options.deviceType;
  description.formats = {{{std::max(reader->width(), reader->height()), std::min(reader->width(), reader->height())},
                          {{1, 60}}}};
  description.presets = {SessionPreset::hd1280x720, SessionPreset::hd1920x1080, SessionPreset::hd4K3840x2160};
  return std::make_shared<ReplayCaptureDevice>(std::move(reader), std::move(options), std::move(description));
}

ReplayCaptureDevice::ReplayCaptureDevice(std::unique_ptr<RecordingReader> reader, Options options,
                                         CaptureDeviceDescription description)
    : CaptureDevice(std::move(description)),
      executor_(options.executor ? std::move(options.executor) : makeSerialQueue("com.vantelle.replay-camera")),
      paced_(options.paced),
      clock_(options.paced ? std::move(options.clock) : nullptr),
      reader_(std::move(reader)) {}

void ReplayCaptureDevice::startStreaming(const StreamRequest& request, FrameSink sink) {
  std::uint64_t stream = 0;
  {
    const std::lock_guard lock(mutex_);
    stream = ++stream_;
    sink_ = std::move(sink);
    request_ = request;
    streamStart_ = executor_->clock().now();
    startTime_.reset();
  }
  schedule(stream, Duration::zero());
}

void ReplayCaptureDevice::stopStreaming() {
  const std::lock_guard delivery(delivery_);
  const std::lock_guard lock(mutex_);
  ++stream_;
  sink_.reset();
}

void ReplayCaptureDevice::schedule(std::uint64_t stream, Duration delay) {
  executor_->postAfter(delay, [weak = weak_from_this(), stream] {
    if (auto self = weak.lock()) self->deliverNext(stream);
  });
}

std::optional<SampleBuffer> ReplayCaptureDevice::nextSource() {
  if (!ended_) {
    if (auto frame = reader_->next()) {
      if (framesRead_++ == 0) firstTime_ = frame->presentationTimeStamp;
      last_ = frame;
      return frame;
    }
    ended_ = true;
    if (reader_->error() || !last_) return std::nullopt;
    // From here the camera goes on seeing the last view, at the recording's mean frame interval.
    const MediaTime last = last_->presentationTimeStamp;
    repeatStep_ = framesRead_ > 1 && last.timescale == firstTime_.timescale
                      ? std::max<std::int64_t>(1, (last.value - firstTime_.value) / (framesRead_ - 1))
                      : std::max<std::int64_t>(1, last.timescale / 30);
  }
  // A recording that cannot be read on leaves no view to go on showing: every start fails again.
  if (!last_ || reader_->error()) return std::nullopt;
  last_->presentationTimeStamp.value += repeatStep_;
  return last_;
}

Duration ReplayCaptureDevice::recordingTime(const SampleBuffer& frame) const {
  return durationOf(frame.presentationTimeStamp) - durationOf(firstTime_);
}

void ReplayCaptureDevice::deliverNext(std::uint64_t stream) {
  StreamRequest request;
  {
    const std::lock_guard lock(mutex_);
    if (stream != stream_) return;
    request = request_;
  }
  if (!upcoming_) upcoming_ = nextSource();
  if (clock_ && upcoming_) {
    clock_->resume();  // the frame before is consumed, or this stream has just started
    if (const Duration wait = clock_->until(recordingTime(*upcoming_)); wait > Duration::zero()) {
      schedule(stream, wait);
      return;
    }
  }
  std::optional<SampleBuffer> frame;
  std::optional<Error> failure;
  if (!upcoming_) {
    failure = reader_->error().value_or(Error{"ReplayCaptureDevice", -1, "the recording has no frames"});
  } else {
    try {
      frame = converted(*upcoming_, request);
    } catch (const std::invalid_argument& error) {
      failure = Error{"ReplayCaptureDevice", -1, error.what()};
    }
  }

  MediaTime startTime;
  {
    const std::lock_guard delivery(delivery_);
    FrameSink sink;
    {
      const std::lock_guard lock(mutex_);
      if (stream != stream_ || !sink_) return;
      sink = *sink_;
      if (failure) {
        ++stream_;
        sink_.reset();
      } else {
        if (!startTime_) startTime_ = upcoming_->presentationTimeStamp;
        startTime = *startTime_;
        shown_ = upcoming_;
      }
    }
    if (failure) {
      sink.failure(*failure);
      return;
    }
    FrameConsumed consumed;
    if (paced_) {
      consumed = [weak = weak_from_this(), stream] {
        if (auto self = weak.lock()) self->schedule(stream, Duration::zero());
      };
    }
    sink.frame(*frame, std::move(consumed));
  }
  // Read ahead, so that the next frame's own time says when it is due.
  upcoming_ = nextSource();
  if (paced_) {
    if (clock_ && upcoming_) clock_->holdAt(recordingTime(*upcoming_));
    return;
  }
  Duration delay = Duration::zero();
  if (upcoming_) {
    const std::lock_guard lock(mutex_);
    delay = streamStart_ + (durationOf(upcoming_->presentationTimeStamp) - durationOf(startTime)) -
            executor_->clock().now();
  }
  schedule(stream, delay);
}

std::optional<SampleBuffer> ReplayCaptureDevice::captureStill() {
  std::optional<SampleBuffer> shown;
  {
    const std::lock_guard lock(mutex_);
    shown = shown_;
  }
  if (!shown) return std::nullopt;
  return converted(*shown, StreamRequest{PixelFormat::bgra, VideoOrientation::portrait});
}

}  // namespace platform
