#pragma once

#include <array>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "StitchModules/Managers/FlowEngine.h"
#include "Tools/FlowRecorder.h"

namespace vantelle::test {

// A flow engine a test scripts: it takes every start as told, answers frames with `answer`, and at
// stop posts `result` (or the error `stopError`) to its delegate on the main queue, looking the
// delegate up when the post runs, as the real bridge does. Records every call; safe on any thread.
class FakeFlowEngine final : public FlowEngine, public std::enable_shared_from_this<FakeFlowEngine> {
 public:
  struct Calls {
    std::vector<std::string> initialized;  // capture folders
    std::vector<float> starts;             // zooms
    int stops = 0;
    int resets = 0;
    int reinitializations = 0;
    std::vector<std::size_t> frameBytes;   // buffer length of each frame offered
    std::vector<std::int32_t> orientations;
  };

  bool startAnswer = true;
  // The answer to a frame; none: an answer without keyframe or boxes.
  std::function<std::optional<lindqor::NSFrameDataOutput>(const lindqor::NSFrameDataInput&)> answer;
  std::optional<lindqor::NSStitchOutput> result;
  std::optional<std::int64_t> stopError;

  Calls calls() const;
  // Posts `code` to the delegate on the main queue, as the engine reports an error.
  void report(std::int64_t code);

  void setDelegate(std::weak_ptr<FlowStitchManagerDelegate> delegate) override;
  bool initialize(const std::string& cachePath) override;
  // Runs `beforeSetUp` and counts the reset; sets nothing up again.
  void resetAndReinitialize(BeforeSetUp beforeSetUp) override;
  bool start(float zoom) override;
  bool stop() override;
  void reset() override;
  std::optional<lindqor::NSFrameDataOutput> processFrame(const lindqor::NSFrameDataInput& input) override;

 private:
  void post(std::function<void(FlowStitchManagerDelegate&)> message);

  mutable std::mutex mutex_;
  Calls calls_;
  std::weak_ptr<FlowStitchManagerDelegate> delegate_;
};

// A recorder that counts what it is given. At finish it writes a small video file when it wrote any
// frame (unless told not to) and reports completion, or `finishError`, on the main queue. Safe on any
// thread; frames written after finish are counted apart.
class FakeRecorder final : public FlowRecorder, public std::enable_shared_from_this<FakeRecorder> {
 public:
  struct Calls {
    std::vector<std::filesystem::path> setups;
    std::vector<std::int64_t> frameCounts;  // of every frame handed over
    int finishes = 0;
    int framesAfterFinish = 0;
  };

  bool writesFile = true;
  std::optional<platform::Error> finishError;

  Calls calls() const;

  void setDelegate(std::weak_ptr<RecordingManagerDelegate> delegate) override;
  void setupRecording(std::shared_ptr<const platform::CaptureDevice> camera, std::filesystem::path videoURL) override;
  void writeFrame(const platform::SampleBuffer& frame, std::int64_t frameCount) override;
  void finishRecording() override;

 private:
  mutable std::mutex mutex_;
  Calls calls_;
  bool finished_ = false;
  std::weak_ptr<RecordingManagerDelegate> delegate_;
};

// An engine answer: a keyframe named after the frame's time when `keyframe`, with `boxes`.
lindqor::NSFrameDataOutput engineAnswer(const lindqor::NSFrameDataInput& input, bool keyframe,
                                        std::vector<float> boxes = {});

// An engine result with `keyframes` homographies (none for 0), the first `first` and the others the identity.
lindqor::NSStitchOutput stitchResult(int keyframes, const std::array<float, 9>& first, std::string panoramaPath);

}  // namespace vantelle::test
