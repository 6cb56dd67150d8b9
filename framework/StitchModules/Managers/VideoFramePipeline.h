#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "StitchModules/Managers/VideoStitchEngine.h"
#include "platform/devices/CaptureOutputs.h"
#include "platform/dispatch/Executor.h"

namespace vantelle {

// One photo of a video task: its file and the id the host knows it by.
struct VideoShot {
  std::string path;
  std::string id;

  friend bool operator==(const VideoShot&, const VideoShot&) = default;
};

// What the video screen shows of the pipeline's work; called on the main queue.
class VideoFrameEvents {
 public:
  virtual ~VideoFrameEvents() = default;
  // The status of a tracked frame (1, 27 or 29 values).
  virtual void frameTracked(std::vector<float> status) = 0;
  // The engine refused a shot or an undo with `code`.
  virtual void engineRefused(int code) = 0;
  // A shot was taken or refused; the task holds `count` photos.
  virtual void shotFinished(std::size_t count) = 0;
  // An undo was carried out or refused; the task holds `count` photos (none: the task is over).
  virtual void undoFinished(std::size_t count) = 0;
  // A shot was ready while the task already holds its maximum of photos.
  virtual void photoLimitReached(int maxCount) = 0;
};

// The video screen's work on its sample queue, and the task state it shares with the main thread
// under one lock (held for reads and writes only, never across an engine or host call). While a task
// runs, every third frame is packed and tracked; a ready shot is stitched and relayed to the host on
// the queue; an undo asked for is carried out on the next such frame instead. Nothing here waits for
// the main thread: what the screen shows is posted to the main queue (installed at make) for the
// events, held weakly. The engine calls that end or reset a task run on the queue while the calling
// thread waits (inline when it is the queue), so they never overlap the queue's own calls; a task's
// start runs there too, without the main thread waiting for it.
class VideoFramePipeline final : public platform::VideoDataOutputSampleBufferDelegate,
                                 public std::enable_shared_from_this<VideoFramePipeline> {
 public:
  // Told of each photo kept (keep true) or withdrawn: keep, path, index, pair JSON (empty), photo id, 0.
  using PhotoRelay = std::function<void(bool keep, const std::string& path, int index, const std::string& pairJson,
                                        const std::string& photoId, float)>;

  // The panorama buffers the engine renders into: 2000 x 2000 RGBA.
  static constexpr int kPanoSide = 2000;

  static std::shared_ptr<VideoFramePipeline> make(std::shared_ptr<VideoStitchEngine> engine,
                                                  std::shared_ptr<platform::Executor> queue,
                                                  std::weak_ptr<VideoFrameEvents> events);

  const std::shared_ptr<platform::Executor>& queue() const { return queue_; }
  void setPhotoRelay(PhotoRelay relay);

  // Frees and initialises the engine for upright frames of `previewWidth` x `previewHeight` (the
  // landscape NV12 frames are previewHeight wide); frames of another size are dropped from then on.
  // The engine's code.
  int initEngine(std::int32_t previewWidth, std::int32_t previewHeight);
  // Ends the engine's task.
  void stopEngine();
  // Runs `work` on the queue and waits for it (at once when the caller is on the queue).
  void runOnQueue(const std::function<void()>& work);

  // Main thread. A new task in `cachePath` (the folder with a trailing "/") with at most `maxCount`
  // photos: no photos, running; then the engine's start there, queued (its answer is not used). No
  // frame is tracked before the engine has it.
  void startTask(const std::string& cachePath, int maxCount);
  // Whether a task's start still waits for the engine on the queue.
  bool isStartingTask() const;
  // For a screen that goes: frames not yet processed take no shot and no undo; a step already in the
  // engine finishes. Any thread; waits for nothing.
  void abandonTask();
  // Asks for the last photo to be withdrawn on the next tracked frame; false (nothing asked) unless a
  // task runs with a photo.
  bool requestUndo();
  enum class StopAnswer { noPhotos, belowMinimum, accepted };
  // Ends shooting when the task holds at least one and at least `minimum` photos.
  StopAnswer requestStop(int minimum);

  // The state, from any thread.
  std::vector<VideoShot> shots() const;
  std::size_t shotCount() const;  // what shots().size() is, without copying the list
  std::string cachePath() const;
  bool isStartStitching() const;

  void captureOutput(platform::VideoDataOutput& output, const platform::SampleBuffer& sampleBuffer,
                     const platform::CaptureConnection& connection) override;

 private:
  VideoFramePipeline(std::shared_ptr<VideoStitchEngine> engine, std::shared_ptr<platform::Executor> queue,
                     std::weak_ptr<VideoFrameEvents> events);

  enum class Step { none, track, undo };
  Step nextStep();                                    // under the lock: what a processed frame does
  bool pack(const platform::SampleBuffer& frame);     // into yuvFrame_; false: dropped
  void track(const platform::SampleBuffer& frame);
  void shoot();
  void undoLast();
  void finishStep();                                  // clears isStitching
  void post(std::function<void(VideoFrameEvents&)> event) const;

  const std::shared_ptr<VideoStitchEngine> engine_;
  const std::shared_ptr<platform::Executor> queue_;   // the sample queue
  const std::shared_ptr<platform::Executor> main_;
  const std::weak_ptr<VideoFrameEvents> events_;

  // Sample queue only.
  int fpsSpace_ = 0;                                  // frames since the last processed one
  int frameWidth_ = 0;                                // the landscape frames the engine takes
  int frameHeight_ = 0;
  std::vector<std::uint8_t> yuvFrame_;                // the packed NV12 copy of the current frame
  std::optional<std::pair<int, int>> droppedSize_;    // of the frames being dropped, reported once
  std::unique_ptr<std::uint8_t[]> panoData_;          // the engine's render targets
  std::unique_ptr<std::uint8_t[]> panoRoiData_;

  mutable std::mutex mutex_;                          // guards the task state below
  bool isStartStitching_ = false;                     // a task runs
  bool isStitching_ = false;                          // a shot or an undo is in the engine
  bool rollback_ = false;                             // an undo waits for the next processed frame
  bool startPending_ = false;                         // a task's start waits for the engine
  std::vector<VideoShot> takeImages_;
  std::string cachePath_;
  int maxCount_ = 200;
  PhotoRelay relay_;
};

}  // namespace vantelle
