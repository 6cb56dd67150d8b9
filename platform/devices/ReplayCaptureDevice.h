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
// the stream started (or, paced, as soon as the consumer is done with the one before; paced on a
// replay clock, at its recording time on that clock, which it holds while the consumer is behind),
// with the recording's own time stamps, in the form the session asks for: NV12 landscape as the sensor sees
// it (upright recordings are turned) or BGRA upright for a portrait connection. After the last frame
// the camera keeps showing it, repeating it at the recording's mean frame interval; a recording that
// cannot be read on ends the stream with the reader's error instead, at every start. A stop and a
// new start go on from where it stopped. Its one format has the recording's landscape size; it takes
// every preset and keeps that size under each.
class ReplayCaptureDevice final : public CaptureDevice, public std::enable_shared_from_this<ReplayCaptureDevice> {
 public:
  struct Options {
    std::shared_ptr<Executor> executor;  // serial; reads and delivers frames, paces them on its clock; a new serial queue when null
    bool paced = false;                  // deliver the next frame once the previous one is consumed
    std::shared_ptr<ReplayClock> clock = nullptr;  // paced only: deliver each frame at its recording time on it
    CaptureDeviceType deviceType = CaptureDeviceType::builtInWideAngleCamera;
    std::string uniqueID = "replay";
  };

  // The camera for the recording at `path`; the reader's error when it cannot be read.
  static std::variant<std::shared_ptr<ReplayCaptureDevice>, Error> open(const std::filesystem::path& path, Options options);

  ReplayCaptureDevice(std::unique_ptr<RecordingReader> reader, Options options, CaptureDeviceDescription description);

  void startStreaming(const StreamRequest& request, FrameSink sink) override;
  void stopStreaming() override;
  std::optional<SampleBuffer> captureStill() override;

 private:
  void schedule(std::uint64_t stream, Duration delay);
  void deliverNext(std::uint64_t stream);
  std::optional<SampleBuffer> nextSource();  // on the executor
  Duration recordingTime(const SampleBuffer& frame) const;  // on the executor: since the recording's first frame

  const std::shared_ptr<Executor> executor_;
  const bool paced_;
  const std::shared_ptr<ReplayClock> clock_;  // null: paced by consumption alone
  std::unique_ptr<RecordingReader> reader_;  // touched on the executor only
  bool ended_ = false;                       // executor only: the recording has no more frames
  std::optional<SampleBuffer> last_;         // executor only: the last frame read, as stored
  std::optional<SampleBuffer> upcoming_;     // executor only: the next frame to deliver, as stored
  MediaTime firstTime_;                      // executor only: of the first frame of the recording
  std::int64_t framesRead_ = 0;              // executor only
  std::int64_t repeatStep_ = 1;              // executor only: time between repeats of the last frame, in its timescale

  std::mutex delivery_;  // held while a frame is handed to the sink, so that a stop waits for it
  mutable std::mutex mutex_;  // guards everything below
  std::uint64_t stream_ = 0;  // counts starts and stops; a scheduled frame of another stream is dropped
  std::optional<FrameSink> sink_;
  StreamRequest request_;
  SteadyTime streamStart_;             // the executor clock's time at the start
  std::optional<MediaTime> startTime_;  // time stamp of the first frame delivered since the start
  std::optional<SampleBuffer> shown_;   // the last frame delivered, as stored, for stills
};

}  // namespace platform
