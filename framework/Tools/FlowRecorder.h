#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include "Tools/RecordingManagerDelegate.h"
#include "platform/devices/CaptureDevice.h"
#include "platform/media/SampleBuffer.h"

namespace vantelle {

// The flow capture's video recorder as its orchestrator drives it: set up on the main thread, frames
// on the camera's queue, finish on a background queue; the outcome reaches the delegate on the main
// queue. RecordingManager writes the MPEG-4 file.
class FlowRecorder {
 public:
  virtual ~FlowRecorder() = default;

  // Sets who hears the outcome; held weakly.
  virtual void setDelegate(std::weak_ptr<RecordingManagerDelegate> delegate) = 0;

  // Prepares a new recording of `camera` into `videoURL`, cancelling one still under way.
  virtual void setupRecording(std::shared_ptr<const platform::CaptureDevice> camera, std::filesystem::path videoURL) = 0;

  // Writes `frame`, the `frameCount`-th of the recording (from 0); the first few are dropped.
  virtual void writeFrame(const platform::SampleBuffer& frame, std::int64_t frameCount) = 0;

  // Closes the file; the delegate hears the outcome later.
  virtual void finishRecording() = 0;
};

}  // namespace vantelle
