#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <variant>

#include "platform/devices/CaptureDevice.h"
#include "platform/foundation/Error.h"
#include "platform/media/SampleBuffer.h"

namespace platform {

// Where a writer is in its life.
enum class AssetWriterStatus {
  unknown,    // made, not started
  writing,    // started; frames can be appended
  completed,  // the file is finished and playable
  failed,     // a step failed; error() says which
  cancelled,  // writing was cancelled and the partial file removed
};

// The one video track of a written file.
struct VideoWriterSettings {
  VideoDimensions size;          // coded width and height; both even
  double transformRotation = 0;  // radians, as the phone's track transform: pi/2 shows frames a quarter turn clockwise
};

// Writes camera frames into an MPEG-4 file with one H.264 track, as the phone's asset writer does:
// start, start a session at a source time, append frames (their times become the track's, relative
// to the session start), mark the input finished, finish. Safe to call from any thread; calls are
// serialised, so nothing is appended after the input was marked finished.
class AssetWriter : public std::enable_shared_from_this<AssetWriter> {
 public:
  // A writer for `path`; an error when the path is empty, its folder does not exist or the size
  // cannot be encoded. Nothing is written before startWriting.
  static std::variant<std::shared_ptr<AssetWriter>, Error> create(std::filesystem::path path,
                                                                  VideoWriterSettings settings);

  // Cancels writing that is still under way.
  ~AssetWriter();
  AssetWriter(const AssetWriter&) = delete;
  AssetWriter& operator=(const AssetWriter&) = delete;

  // The current status.
  AssetWriterStatus status() const;

  // Why the writer failed; none unless the status is failed.
  std::optional<Error> error() const;

  // Opens the file (replacing one left there) and sets the encoder up; true when the status is now
  // writing, false (status failed) otherwise. Only from unknown.
  bool startWriting();

  // Frames are placed on the track relative to `sourceTime`; earlier frames are dropped.
  void startSession(MediaTime sourceTime);

  // True while writing and the input is not marked finished.
  bool isReadyForMoreMediaData() const;

  // Encodes `frame`, scaled to the track size when it differs; false when it was not taken (not
  // ready, before the session start, not later than the previous frame, or an encoding or file
  // error, which also fails the writer).
  bool append(const SampleBuffer& frame);

  // No frame is taken from now on.
  void markAsFinished();

  // Flushes the encoder and completes the file on a global background queue, then calls
  // `completion` there; the status is then completed or failed. Posts it to that queue at once
  // when the writer is not writing. The writer stays alive until then.
  void finishWriting(std::function<void()> completion);

  // Stops writing and removes the partial file; the status becomes cancelled. Only while writing.
  void cancelWriting();

 private:
  struct Encoder;
  AssetWriter(std::filesystem::path path, VideoWriterSettings settings);
  void fail(Error error);        // mutex_ held
  // Writes what the encoder has produced, each packet once the next one gives its duration (the file
  // needs one per sample); `flushing` writes the last one too. Mutex held; false after a failure.
  bool drainPackets(bool flushing);
  bool writeHeldPacket();        // mutex_ held
  void finishNow();              // mutex_ held

  const std::filesystem::path path_;        // the file written
  const VideoWriterSettings settings_;      // the track's size and transform
  mutable std::mutex mutex_;                // guards everything below
  AssetWriterStatus status_ = AssetWriterStatus::unknown;
  std::optional<Error> error_;              // set with status failed
  bool inputFinished_ = false;              // markAsFinished was called
  std::unique_ptr<Encoder> encoder_;        // FFmpeg state while writing
};

}  // namespace platform
