/*
 * Plays a recording as a camera by a chain of tasks on the executor. A start numbers a new stream
 * and schedules the first delivery; deliverNext hands the read-ahead frame to the sink, has
 * nextSource pick the one after, and the chain goes on through a timer or, when paced, through the
 * consumer's callback. A task whose stream number is out of date drops out, which is how a stop or
 * a new start ends the old chain. Reading state belongs to the executor and has no lock; where
 * both mutexes are needed, delivery_ is taken before mutex_.
 */
#include "platform/devices/ReplayCaptureDevice.h"

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <utility>

#include "platform/dispatch/QueueProvider.h"
#include "platform/media/PixelConversion.h"

namespace platform {
namespace {

Duration durationOf(MediaTime time) {
  return std::chrono::duration_cast<Duration>(
      std::chrono::duration<double>(static_cast<double>(time.value) / time.timescale));
}

// `value` units of timescale `from` in units of timescale `to`, rounded.
std::int64_t rescaled(std::int64_t value, std::int32_t from, std::int32_t to) {
  if (from == to) return value;
  // Halves round away from zero: 100 units at 600 become 5 at 30, and 10 units, which make 0.5,
  // become 1.
  return std::llround(static_cast<double>(value) * to / from);
}

// Ticks of `first`'s timescale between frames, on average, when `count` frames run from `first` to
// `last`; a thirtieth of a second when that cannot be told.
std::int64_t meanStep(MediaTime first, std::optional<MediaTime> last, std::int64_t count) {
  if (last && count > 1 && last->timescale == first.timescale && last->value > first.value) {
    // Frames have count - 1 gaps between them: 91 frames from 0 to 1800 at timescale 600 give 1800
    // / 90 = 20 ticks. The minimum of 1 keeps repeated frames moving forward in time.
    return std::max<std::int64_t>(1, (last->value - first.value) / (count - 1));
  }
  return std::max<std::int64_t>(1, first.timescale / 30);
}

// How a stored frame stands: shelfsim stores upright frames taller than wide.
VideoOrientation storedOrientation(const SampleBuffer& frame) {
  return frame.height > frame.width ? VideoOrientation::portrait : VideoOrientation::landscapeRight;
}

// `frame` in the pixel format and orientation `request` asks for.
SampleBuffer converted(const SampleBuffer& frame, const StreamRequest& request) {
  const int turns = quarterTurnsFromSensor(request.orientation) - quarterTurnsFromSensor(storedOrientation(frame));
  // The difference may be negative; a multiple of four still leaves remainder 0. Any other frame
  // goes through a BGRA image, even when just its format or just its orientation differs.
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
  return std::make_shared<ReplayCaptureDevice>(path, std::move(reader), std::move(options), std::move(description));
}

// Members are initialised in the order the class declares them, and reader_, first_, firstTime_
// and walkLength_ each build on the ones before, so that order must stay. Taking first_ moves the
// reader on to the second frame. Clock and keepUpWith are dropped when not paced, so later code
// need test them just for null.
ReplayCaptureDevice::ReplayCaptureDevice(std::filesystem::path path, std::unique_ptr<RecordingReader> reader,
                                         Options options, CaptureDeviceDescription description)
    : CaptureDevice(std::move(description)),
      path_(std::move(path)),
      executor_(options.executor ? std::move(options.executor) : makeSerialQueue("com.vantelle.replay-camera")),
      paced_(options.paced),
      clock_(options.paced ? std::move(options.clock) : nullptr),
      keepUpWith_(options.paced ? std::move(options.keepUpWith) : nullptr),
      keepUpWithin_(options.keepUpWithin),
      reader_(std::move(reader)),
      first_(reader_->next()),
      firstTime_(first_ ? first_->presentationTimeStamp : MediaTime{}),
      walkLength_(reader_->lastListedTime() && first_
                      ? std::optional(durationOf(*reader_->lastListedTime()) - durationOf(firstTime_))
                      : std::nullopt) {
  if (!first_) return;
  const auto count = reader_->frameCount();
  repeatStep_ = meanStep(firstTime_, reader_->lastListedTime(), count ? static_cast<std::int64_t>(*count) : 0);
  // With the start set to 0, the first call of nextSource goes straight into the walk; otherwise
  // the first frame repeats until a walk is requested.
  if (!clock_ || clock_->walkStart()) walkStart_ = 0;
}

void ReplayCaptureDevice::startStreaming(const StreamRequest& request, FrameSink sink) {
  std::uint64_t stream = 0;
  {
    const std::lock_guard lock(mutex_);
    // From here tasks of an earlier stream are stale. upcoming_ is left alone, so a frame read
    // ahead before a stop is the first one delivered now.
    stream = ++stream_;
    sink_ = std::move(sink);
    request_ = request;
    streamStart_ = executor_->clock().now();
    startTime_.reset();
  }
  if (clock_) clock_->startPlaying();
  schedule(stream, Duration::zero());
}

void ReplayCaptureDevice::stopStreaming() {
  // Waits for a sink call under way, so none runs once this returns. The mutex is not recursive: a
  // sink must not stop the device from inside its own callback.
  const std::lock_guard delivery(delivery_);
  const std::lock_guard lock(mutex_);
  ++stream_;
  sink_.reset();
  if (clock_) clock_->stopPlaying();
}

void ReplayCaptureDevice::schedule(std::uint64_t stream, Duration delay) {
  // The weak pointer keeps a pending task from prolonging the device's life; it needs the device
  // to be owned by a shared_ptr, as open arranges.
  executor_->postAfter(delay, [weak = weak_from_this(), stream] {
    if (auto self = weak.lock()) self->deliverNext(stream);
  });
}

SampleBuffer ReplayCaptureDevice::at(const SampleBuffer& frame, std::int64_t ticks) const {
  SampleBuffer shown = frame;
  shown.presentationTimeStamp = {firstTime_.value + ticks, firstTime_.timescale};
  return shown;
}

bool ReplayCaptureDevice::walkAgain() {
  auto opened = RecordingReader::open(path_);
  if (auto* error = std::get_if<Error>(&opened)) {
    // failure_ is not cleared again, so nextSource yields nothing from here on and later starts
    // report the same error.
    failure_ = *error;
    return false;
  }
  reader_ = std::get<std::unique_ptr<RecordingReader>>(std::move(opened));
  reader_->next();  // the first frame, which first_ holds
  phase_ = Phase::before;
  return true;
}

std::optional<SampleBuffer> ReplayCaptureDevice::nextSource() {
  if (failure_ || !first_) return std::nullopt;
  // The time the next repeated frame would take, in ticks after the first: with first 1000, last
  // chosen 1600 and a step of 20, the slot is 620.
  const std::int64_t slot =
      chosenTime_ ? rescaled(chosenTime_->value, chosenTime_->timescale, firstTime_.timescale) - firstTime_.value + repeatStep_
                  : 0;
  if (const auto leadIn = clock_ ? clock_->takeWalkRequest() : std::nullopt) {
    // Before the walk the reader still stands just behind the first frame, so there is nothing to
    // reopen.
    if (phase_ != Phase::before && !walkAgain()) return std::nullopt;
    walkStart_ = slot + std::llround(std::chrono::duration<double>(*leadIn).count() * firstTime_.timescale);
    // Computed as playTime does it, as a difference of two converted times, so that rounding
    // cannot part the clock's walk start from the play time of the walk's first frame.
    clock_->startWalkAt(durationOf({firstTime_.value + *walkStart_, firstTime_.timescale}) - durationOf(firstTime_));
  }
  std::optional<SampleBuffer> chosen;
  switch (phase_) {
    case Phase::before:
      // With the walk due at 930, slot 920 still repeats the first frame; slot 940 would be too
      // late, so the walk begins at exactly 930. Time stamps keep rising, as the slot before lay
      // below the start.
      if (!walkStart_ || slot < *walkStart_) {
        chosen = at(*first_, slot);
        break;
      }
      phase_ = Phase::walking;
      last_ = first_;
      framesRead_ = 1;
      chosen = at(*first_, *walkStart_);
      break;
    case Phase::walking:
      if (auto frame = reader_->next()) {
        ++framesRead_;
        // Kept before the shift below, because the mean step is measured between stored times.
        last_ = frame;
        frame->presentationTimeStamp.value +=
            rescaled(*walkStart_, firstTime_.timescale, frame->presentationTimeStamp.timescale);
        chosen = std::move(frame);
        break;
      }
      // A recording that cannot be read on leaves no view to go on showing: every start fails again.
      if (reader_->error()) return std::nullopt;
      // From here the camera goes on seeing the last view, at the walk's mean frame interval.
      phase_ = Phase::after;
      repeatStep_ = meanStep(firstTime_, last_->presentationTimeStamp, framesRead_);
      [[fallthrough]];
    case Phase::after:
      chosen = at(*last_, slot);
      break;
  }
  chosenTime_ = chosen->presentationTimeStamp;
  return chosen;
}

Duration ReplayCaptureDevice::repeatInterval() const {
  return durationOf({repeatStep_, firstTime_.timescale});
}

Duration ReplayCaptureDevice::playTime(const SampleBuffer& frame) const {
  return durationOf(frame.presentationTimeStamp) - durationOf(firstTime_);
}

bool ReplayCaptureDevice::keepingUp(std::uint64_t stream) {
  if (!keepUpWith_) return true;
  // One marker is out at a time. With keepUpWithin 2, the marker goes out ahead of frame A; A and
  // B pass with counts 0 and 1, and C finds 2 and waits. With 0 the frame waits at once, and
  // markerBack_ then lets it through without another marker.
  if (!markerOut_ && !markerBack_) {
    // A marker round the queue and back: once it is back, the queue has run what the frames
    // delivered so far handed it.
    markerOut_ = true;
    sinceMarker_ = 0;
    keepUpWith_->post([weak = weak_from_this()] {
      if (const auto self = weak.lock()) {
        // Hops back to the executor, since the marker flags are touched there without a lock.
        self->executor_->post([weak] {
          if (const auto self = weak.lock()) self->caughtUp();
        });
      }
    });
  }
  waitingForMarker_ = markerOut_ && sinceMarker_ >= keepUpWithin_;
  // A restart while waiting overwrites this, so the returning marker wakes the newer stream.
  waitingStream_ = stream;
  return !waitingForMarker_;
}

void ReplayCaptureDevice::caughtUp() {
  markerOut_ = false;
  markerBack_ = true;
  if (std::exchange(waitingForMarker_, false)) deliverNext(waitingStream_);
}

void ReplayCaptureDevice::deliverNext(std::uint64_t stream) {
  StreamRequest request;
  {
    const std::lock_guard lock(mutex_);
    if (stream != stream_) return;
    request = request_;
  }
  // Nothing is scheduled here; caughtUp calls this method again.
  if (!keepingUp(stream)) return;  // the clock stays held at the next frame meanwhile
  if (!upcoming_) upcoming_ = nextSource();
  std::optional<SampleBuffer> repeat;  // while the clock is paused: the frame shown last, again
  if (clock_ && upcoming_) {
    // Must come before until, which measures from a zero point that resume moves forward by the
    // time stood at the hold.
    clock_->resume();  // the frame before is consumed, or this stream has just started
    if (const Duration wait = clock_->until(playTime(*upcoming_)); wait > Duration::zero()) {
      const bool paused = clock_->paused();
      if (paused) {
        const std::lock_guard lock(mutex_);
        repeat = shown_;
      }
      if (!repeat) {
        // Not due yet, or paused before any frame was shown: look again later, leaving upcoming_
        // in place.
        schedule(stream, paused ? repeatInterval() : wait);
        return;
      }
    }
  }
  std::optional<SampleBuffer> frame;
  std::optional<Error> failure;
  if (!upcoming_) {
    // failure_ goes first because after a failed reopening reader_ is still the old reader.
    failure = failure_ ? failure_ : reader_->error();
    if (!failure) failure = Error{"ReplayCaptureDevice", -1, "the recording has no frames"};
  } else {
    try {
      frame = converted(repeat ? *repeat : *upcoming_, request);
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
      // Checked again, as a stop or restart may have come during the conversion, which runs
      // without a lock.
      if (stream != stream_ || !sink_) return;
      // A copy, because mutex_ is released before the sink is called and a new start may then
      // replace sink_.
      sink = *sink_;
      if (failure) {
        // The stream is closed before the sink hears of the failure, so a start made in response
        // is not undone here.
        ++stream_;
        sink_.reset();
        if (clock_) clock_->stopPlaying();
      } else {
        if (!startTime_) startTime_ = frame->presentationTimeStamp;
        startTime = *startTime_;
        if (!repeat) shown_ = upcoming_;
      }
    }
    if (failure) {
      sink.failure(*failure);
      return;
    }
    FrameConsumed consumed;
    if (paced_) {
      // A repeat stands for the camera filming on: the next comes a frame interval later at the soonest.
      consumed = [weak = weak_from_this(), stream, delay = repeat ? repeatInterval() : Duration::zero()] {
        if (auto self = weak.lock()) self->schedule(stream, delay);
      };
    }
    ++sinceMarker_;
    // This frame may give the queue work that the returned marker did not cover, so the next one
    // needs a new marker.
    markerBack_ = false;
    sink.frame(*frame, std::move(consumed));
  }
  if (repeat) return;  // the frame read ahead still waits for its time
  // Read ahead, so that the next frame's own time says when it is due.
  upcoming_ = nextSource();
  if (paced_) {
    // A consumer that is already done has merely queued the next delivery; on the serial executor
    // it runs after this hold is set.
    if (clock_ && upcoming_) clock_->holdAt(playTime(*upcoming_));
    return;
  }
  Duration delay = Duration::zero();
  if (upcoming_) {
    const std::lock_guard lock(mutex_);
    // Due times count from the stream's start, so delays do not add up: started at 10.0 s with
    // stamp 2.0 s, a frame stamped 2.5 s is due at 10.5 s, which at 10.4 s leaves 0.1 s.
    delay = streamStart_ + (durationOf(upcoming_->presentationTimeStamp) - durationOf(startTime)) -
            executor_->clock().now();
  }
  schedule(stream, delay);
}

// Gives nothing until a first frame has been delivered. The copy is taken under the lock and
// converted outside it, so a still does not hold up delivery.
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
