#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>

#include "Tools/FlowRecorder.h"
#include "Tools/RecordingManagerDelegate.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/media/AssetWriter.h"
#include "platform/media/SampleBuffer.h"

namespace vantelle {

// Records the flow camera's frames into an MPEG-4 file with H.264 video at the active format's size,
// turned a quarter clockwise for display. One recording at a time: set up on the main thread, frames
// on the camera's queue, finish on a background queue; the outcome reaches the delegate on the main
// queue. A writer that fails while frames arrive is replaced by a new one for the same file.
class RecordingManager final : public FlowRecorder {
 public:
  // Frames with a lower frame count are not written.
  static constexpr std::int64_t dropFrameCount = 5;

  RecordingManager();
  // Cancels a recording still being written; reports nothing after this.
  ~RecordingManager() override;
  RecordingManager(const RecordingManager&) = delete;
  RecordingManager& operator=(const RecordingManager&) = delete;

  // Sets who hears the outcome; held weakly.
  void setDelegate(std::weak_ptr<RecordingManagerDelegate> delegate) override;

  // Prepares a new recording of `camera` into `videoURL`, cancelling one still under way. When no
  // writer can be made the delegate hears recordingDidFail at once, on this thread.
  void setupRecording(std::shared_ptr<const platform::CaptureDevice> camera, std::filesystem::path videoURL) override;

  // Writes `frame`, the `frameCount`-th of the recording (from 0), when the count is at least
  // dropFrameCount; the first frame written starts the file's timeline.
  void writeFrame(const platform::SampleBuffer& frame, std::int64_t frameCount) override;

  // Closes the file; the delegate hears the outcome later, on the main queue.
  void finishRecording() override;

  // Stops the recording without reporting anything and removes its partial file.
  void cancelRecording();

  // Cancels a writer that is still writing and drops it; camera and file stay set.
  void cleanup();

 private:
  struct State;

  // Tell the delegate on the main queue, when the recorder and its delegate still exist then;
  // a failure without an error of its own is reported as "RecordingManager" -1.
  static void notifyCompletion(std::weak_ptr<State> weakState);
  static void notifyFailure(std::weak_ptr<State> weakState, std::optional<platform::Error> error);

  std::shared_ptr<State> state_;  // shared weakly with pending reports
};

}  // namespace vantelle
