#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/devices/CaptureDevice.h"
#include "platform/devices/ReplayClock.h"
#include "platform/dispatch/Executor.h"
#include "platform/media/RecordingReader.h"

namespace platform {

// A camera that plays a recording (an MP4 file or a shelfsim recording folder, RecordingReader) as
// if it were filming: each frame is delivered when its time has come on the executor's clock since
// the stream started (or, paced, as soon as the consumer is done with the one before and, when
// told, the capture's main queue has caught up; paced on a replay clock, at its play time on that
// clock, which it holds while the capture is behind and is told when the stream plays), in the form
// the session asks for: NV12 landscape as the sensor sees it (upright recordings are turned) or
// BGRA upright for a portrait connection.
//
// What it films is the replay clock's walk along the recording: until the walk starts, the
// recording's first frame; then each frame of the recording, its stored time shifted by the walk's
// start; after the last, that last frame. Repeated frames come at the recording's mean frame
// interval. While the replay clock is paused, the frame shown last comes again, its time stamp
// unchanged (play time stands), at that interval once each is consumed. Without a replay clock, or
// on one whose walk starts with play, the walk starts with the first frame delivered, so the time
// stamps are the stored ones. A walk asked for again starts over from the recording's first frame.
// A recording that cannot be read on ends the stream with the reader's error instead, at every
// start. A stop and a new start go on from where it stopped. Its one format has the recording's
// landscape size; it takes every preset and keeps that size under each.
class ReplayCaptureDevice final : public CaptureDevice, public std::enable_shared_from_this<ReplayCaptureDevice> {
 public:
  struct Options {
    std::shared_ptr<Executor> executor;  // serial; reads and delivers frames, paces them on its clock; a new serial queue when null
    bool paced = false;                  // deliver the next frame once the previous one is consumed
    std::shared_ptr<ReplayClock> clock = nullptr;  // paced only: deliver each frame at its play time on it
    CaptureDeviceType deviceType = CaptureDeviceType::builtInWideAngleCamera;
    std::string uniqueID = "replay";
    // Paced only: the camera runs at most `keepUpWithin` frames ahead of this executor (the capture's
    // main queue): a frame waits until the queue has run what was handed it with the frames more
    // than that many before, so that the replay never runs ahead of that work. 0: each frame waits
    // for the work of the one before; more spares a busy queue drawing every frame.
    std::shared_ptr<Executor> keepUpWith = nullptr;
    std::size_t keepUpWithin = 0;
  };

  // The camera for the recording at `path`; the reader's error when it cannot be read.
  static std::variant<std::shared_ptr<ReplayCaptureDevice>, Error> open(const std::filesystem::path& path, Options options);

  // `reader` at the first frame of the recording at `path` (read again for a new walk).
  ReplayCaptureDevice(std::filesystem::path path, std::unique_ptr<RecordingReader> reader, Options options,
                      CaptureDeviceDescription description);

  // Recording time from the first frame to the last; none for a bare video file.
  std::optional<Duration> walkLength() const { return walkLength_; }

  void startStreaming(const StreamRequest& request, FrameSink sink) override;
  void stopStreaming() override;
  std::optional<SampleBuffer> captureStill() override;

 private:
  enum class Phase { before, walking, after };

  void schedule(std::uint64_t stream, Duration delay);
  void deliverNext(std::uint64_t stream);
  bool keepingUp(std::uint64_t stream);  // on the executor: false when the frame waits for keepUpWith
  void caughtUp();                       // on the executor: keepUpWith has run the marker posted last
  std::optional<SampleBuffer> nextSource();  // on the executor
  bool walkAgain();                          // on the executor: back to the recording's first frame
  SampleBuffer at(const SampleBuffer& frame, std::int64_t ticks) const;  // `frame` shown `ticks` after the first frame's time
  Duration playTime(const SampleBuffer& frame) const;  // since the recording's first frame's time
  Duration repeatInterval() const;                     // on the executor: between repeated frames

  const std::filesystem::path path_;
  const std::shared_ptr<Executor> executor_;
  const bool paced_;
  const std::shared_ptr<ReplayClock> clock_;  // null: paced by consumption alone
  const std::shared_ptr<Executor> keepUpWith_;  // null: none
  const std::size_t keepUpWithin_;
  std::unique_ptr<RecordingReader> reader_;  // touched on the executor only
  const std::optional<SampleBuffer> first_;  // the recording's first frame, as stored
  const MediaTime firstTime_;                // its time; the time stamps delivered count from it
  const std::optional<Duration> walkLength_;
  // Executor only, below up to the mutex:
  Phase phase_ = Phase::before;
  std::optional<std::int64_t> walkStart_;  // ticks after firstTime_ at which the walk's first frame shows
  std::optional<MediaTime> chosenTime_;    // time stamp of the last frame chosen
  std::optional<SampleBuffer> last_;       // the last frame read in this walk, as stored
  std::int64_t framesRead_ = 0;            // in this walk
  std::int64_t repeatStep_ = 1;            // ticks between repeated frames
  std::optional<Error> failure_;           // the recording could not be read again
  std::optional<SampleBuffer> upcoming_;   // the next frame to deliver, as stored but for its time stamp
  bool markerOut_ = false;                 // a marker posted to keepUpWith has not come back yet
  bool markerBack_ = false;                // one has, and no frame went since
  bool waitingForMarker_ = false;          // and the next frame waits for it
  std::uint64_t waitingStream_ = 0;        // the stream of that frame
  std::size_t sinceMarker_ = 0;            // frames delivered since the marker was posted

  std::mutex delivery_;  // held while a frame is handed to the sink, so that a stop waits for it
  mutable std::mutex mutex_;  // guards everything below
  std::uint64_t stream_ = 0;  // counts starts and stops; a scheduled frame of another stream is dropped
  std::optional<FrameSink> sink_;
  StreamRequest request_;
  SteadyTime streamStart_;             // the executor clock's time at the start
  std::optional<MediaTime> startTime_;  // time stamp of the first frame delivered since the start
  std::optional<SampleBuffer> shown_;   // the last frame delivered, as stored but for its time stamp, for stills
};

}  // namespace platform
