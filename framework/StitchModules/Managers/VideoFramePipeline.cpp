/*
 * Drives the stitching engine from the camera's sample queue and turns its answers into photos,
 * undos and events for the screen. A frame enters at captureOutput, and nextStep decides whether
 * it is ignored, spent on an undo or tracked; a tracked frame whose status is ready goes on to
 * shoot. The main thread steers only through flags under the lock, which the next processed frame
 * reads. initEngine has to run first, because pack drops frames until it has set their size;
 * startTask then opens a task, and requestStop, abandonTask or the undo of the only photo closes
 * it.
 */
#include "StitchModules/Managers/VideoFramePipeline.h"

#include <filesystem>
#include <future>

#include <fmt/format.h>

#include "Utils/Console.h"
#include "Utils/Log.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/foundation/Uuid.h"
#include "platform/media/PixelConversion.h"

namespace vantelle {
namespace {

// Four bytes a pixel: 2000 * 2000 * 4 = 16,000,000 bytes for each of the two buffers.
constexpr std::size_t kPanoBytes = std::size_t{VideoFramePipeline::kPanoSide} * VideoFramePipeline::kPanoSide * 4;
constexpr int kDeletedLastImage = 202;  // deleteLastImage's success

// Engine settings of the video screen: no models, gravity, a 180 x 320 working size.
constexpr int kConfigWidth = 180;
constexpr int kConfigHeight = 320;

}  // namespace

std::shared_ptr<VideoFramePipeline> VideoFramePipeline::make(std::shared_ptr<VideoStitchEngine> engine,
                                                             std::shared_ptr<platform::Executor> queue,
                                                             std::weak_ptr<VideoFrameEvents> events) {
  return std::shared_ptr<VideoFramePipeline>(new VideoFramePipeline(std::move(engine), std::move(queue), std::move(events)));
}

// The buffers are left uninitialised, which spares clearing 32 MB; their content means nothing
// until the engine has rendered into them.
VideoFramePipeline::VideoFramePipeline(std::shared_ptr<VideoStitchEngine> engine,
                                       std::shared_ptr<platform::Executor> queue,
                                       std::weak_ptr<VideoFrameEvents> events)
    : engine_(std::move(engine)),
      queue_(std::move(queue)),
      main_(platform::mainExecutor()),
      events_(std::move(events)),
      panoData_(std::make_unique_for_overwrite<std::uint8_t[]>(kPanoBytes)),
      panoRoiData_(std::make_unique_for_overwrite<std::uint8_t[]>(kPanoBytes)) {}

void VideoFramePipeline::setPhotoRelay(PhotoRelay relay) {
  const std::lock_guard lock(mutex_);
  relay_ = std::move(relay);
}

// The posted task captures by reference, which holds because the caller blocks until the promise
// is set. On the queue itself that wait would never end, so there the work runs inline. A caller
// must not hold mutex_ if the work, or a task queued before it, takes it.
void VideoFramePipeline::runOnQueue(const std::function<void()>& work) {
  if (queue_->isCurrent()) {
    work();
    return;
  }
  std::promise<void> done;
  queue_->post([&] {
    work();
    done.set_value();
  });
  done.get_future().wait();
}

int VideoFramePipeline::initEngine(std::int32_t previewWidth, std::int32_t previewHeight) {
  int code = 0;
  runOnQueue([&] {
    engine_->free();
    code = engine_->init("", "", "", false, true, kPanoSide, kPanoSide, previewWidth, previewHeight, kConfigWidth,
                         kConfigHeight);
    // The engine is told the upright size while the camera delivers landscape, so the sides swap:
    // a 1080 x 1920 preview means frames of 1920 x 1080. Setting this on the queue keeps it from
    // changing while a frame is being packed.
    frameWidth_ = previewHeight;
    frameHeight_ = previewWidth;
    yuvFrame_.resize(platform::packedNv12Size(frameWidth_, frameHeight_));
  });
  return code;
}

void VideoFramePipeline::stopEngine() {
  runOnQueue([&] { engine_->stop(); });
}

// The state changes at once, so the screen sees a running task with no photos, while startPending_
// makes nextStep skip frames until the engine's start has returned.
void VideoFramePipeline::startTask(const std::string& cachePath, int maxCount) {
  {
    const std::lock_guard lock(mutex_);
    takeImages_.clear();
    cachePath_ = cachePath;
    maxCount_ = maxCount;
    isStartStitching_ = true;
    startPending_ = true;
  }
  // The weak reference lets a pipeline that goes away meanwhile skip the start. The lock is taken
  // only after the engine call.
  queue_->post([weak = weak_from_this(), cachePath] {
    const auto self = weak.lock();
    if (!self) return;
    self->engine_->start(cachePath, true);
    const std::lock_guard lock(self->mutex_);
    self->startPending_ = false;
  });
}

bool VideoFramePipeline::isStartingTask() const {
  const std::lock_guard lock(mutex_);
  return startPending_;
}

void VideoFramePipeline::abandonTask() {
  const std::lock_guard lock(mutex_);
  isStartStitching_ = false;
  rollback_ = false;
}

// The request is a flag, not a counter: two calls before the next processed frame withdraw one
// photo.
bool VideoFramePipeline::requestUndo() {
  const std::lock_guard lock(mutex_);
  if (!isStartStitching_ || takeImages_.empty()) return false;
  rollback_ = true;
  return true;
}

// An empty task answers noPhotos even for a minimum of 0. With a minimum of 3 and 2 photos the
// answer is belowMinimum and the task keeps running; only accepted ends it.
VideoFramePipeline::StopAnswer VideoFramePipeline::requestStop(int minimum) {
  const std::lock_guard lock(mutex_);
  if (takeImages_.empty()) return StopAnswer::noPhotos;
  if (static_cast<std::ptrdiff_t>(takeImages_.size()) < minimum) return StopAnswer::belowMinimum;
  isStartStitching_ = false;
  return StopAnswer::accepted;
}

std::vector<VideoShot> VideoFramePipeline::shots() const {
  const std::lock_guard lock(mutex_);
  return takeImages_;
}

std::size_t VideoFramePipeline::shotCount() const {
  const std::lock_guard lock(mutex_);
  return takeImages_.size();
}

std::string VideoFramePipeline::cachePath() const {
  const std::lock_guard lock(mutex_);
  return cachePath_;
}

bool VideoFramePipeline::isStartStitching() const {
  const std::lock_guard lock(mutex_);
  return isStartStitching_;
}

void VideoFramePipeline::captureOutput(platform::VideoDataOutput&, const platform::SampleBuffer& sampleBuffer,
                                       const platform::CaptureConnection&) {
  // The counter reaches 1 and 2 on skipped frames and 3 on the processed one, then restarts; it
  // also runs while no task does.
  if (++fpsSpace_ <= 2) return;
  fpsSpace_ = 0;
  switch (nextStep()) {
    case Step::none: return;
    case Step::undo: undoLast(); return;
    case Step::track: track(sampleBuffer); return;
  }
}

VideoFramePipeline::Step VideoFramePipeline::nextStep() {
  const std::lock_guard lock(mutex_);
  if (!isStartStitching_ || isStitching_ || startPending_) return Step::none;
  if (!rollback_) return Step::track;
  // The undo claims the engine step under the same lock that consumes the request. A tracked frame
  // claims it only later, once it proves ready for a shot.
  isStitching_ = true;
  rollback_ = false;
  return Step::undo;
}

bool VideoFramePipeline::pack(const platform::SampleBuffer& frame) {
  // A good frame clears the remembered size, so the next run of unusable frames is logged again,
  // as is a change of size within a run.
  if (frame.width == frameWidth_ && frame.height == frameHeight_ && platform::packNv12(frame, yuvFrame_)) {
    droppedSize_.reset();
    return true;
  }
  // Once per run of such frames: the camera delivers a few a second.
  const std::pair size(frame.width, frame.height);
  if (droppedSize_ != size) {
    droppedSize_ = size;
    Log::log(fmt::format("frame {}x{} dropped: the engine takes NV12 frames of {}x{}", frame.width, frame.height,
                         frameWidth_, frameHeight_),
             "VideoStitch frame", LogType::warning);
  }
  return false;
}

void VideoFramePipeline::track(const platform::SampleBuffer& frame) {
  if (!pack(frame)) return;
  engine_->track(yuvFrame_.data());
  std::vector<float> status = engine_->getTrackingStatus();
  // The length check comes first because a status may hold a single value. The result is taken
  // here since the next statement moves the status away.
  const bool ready = status.size() > 2 && status[0] == 1 && status[2] == 1;
  post([status = std::move(status)](VideoFrameEvents& events) mutable { events.frameTracked(std::move(status)); });
  if (!ready) return;
  bool atLimit = false;
  int maxCount = 0;
  {
    const std::lock_guard lock(mutex_);
    // The main thread may have ended the task while the engine was tracking; without this second
    // look a photo could join a task already stopped.
    if (!isStartStitching_) return;
    maxCount = maxCount_;
    atLimit = static_cast<std::ptrdiff_t>(takeImages_.size()) >= maxCount_;
    // At the limit no step is claimed, so that path returns without finishStep: with a maximum of
    // 200, the 200th photo is still taken and the next ready frame only reports the limit.
    isStitching_ = !atLimit;
  }
  if (atLimit) {
    post([maxCount](VideoFrameEvents& events) { events.photoLimitReached(maxCount); });
    return;
  }
  shoot();
}

// Runs with isStitching_ already set by track. A refused shot leaves the list alone, yet
// shotFinished is still posted with the unchanged count.
void VideoFramePipeline::shoot() {
  const int result = engine_->stitch(panoData_.get(), panoRoiData_.get());
  std::size_t count = 0;
  if (result == 0) {
    const VideoShot shot{engine_->getLastImagePath(), platform::makeUuidString()};
    PhotoRelay relay;
    {
      const std::lock_guard lock(mutex_);
      takeImages_.push_back(shot);
      count = takeImages_.size();
      relay = relay_;
    }
    // The relay is copied under the lock and called outside it, so a host that asks for the
    // pipeline's state from here does not deadlock. The index is the count including this photo:
    // the first one gets 1.
    if (relay) relay(true, shot.path, static_cast<int>(count), "", shot.id, 0);
  } else {
    count = shotCount();
    post([result](VideoFrameEvents& events) { events.engineRefused(result); });
  }
  post([count](VideoFrameEvents& events) { events.shotFinished(count); });
  finishStep();
}

// With two or more photos the engine must agree before the last one goes; on a refusal the list
// stays as it was. The only photo is withdrawn without asking the engine: the task ends and its
// whole folder is deleted.
void VideoFramePipeline::undoLast() {
  std::vector<VideoShot> shots;
  std::string folder;
  PhotoRelay relay;
  {
    const std::lock_guard lock(mutex_);
    shots = takeImages_;
    folder = cachePath_;
    relay = relay_;
  }
  std::size_t remaining = shots.size();
  if (shots.size() >= 2) {
    const int answer = engine_->deleteLastImage(panoData_.get(), panoRoiData_.get());
    if (answer == kDeletedLastImage) {
      // The withdrawal names the photo by its own id, so that a photo still in the host's work is
      // withdrawn rather than announced afterwards.
      if (relay) relay(false, shots.back().path, static_cast<int>(shots.size() - 1), "", shots.back().id, 0);
      const std::lock_guard lock(mutex_);
      takeImages_.pop_back();
      remaining = takeImages_.size();
    } else {
      post([answer](VideoFrameEvents& events) { events.engineRefused(answer); });
    }
  } else if (shots.size() == 1) {
    // The host is told before the folder, and the photo in it, is deleted.
    if (relay) relay(false, shots.front().path, 0, "", shots.front().id, 0);
    {
      const std::lock_guard lock(mutex_);
      takeImages_.clear();
      isStartStitching_ = false;
    }
    remaining = 0;
    std::error_code error;
    // The error code form does not throw; the task is over whether or not the folder could be
    // removed.
    std::filesystem::remove_all(folder, error);
    if (error) printLine("delete error");
  }
  post([remaining](VideoFrameEvents& events) { events.undoFinished(remaining); });
  finishStep();
}

void VideoFramePipeline::finishStep() {
  const std::lock_guard lock(mutex_);
  isStitching_ = false;
}

void VideoFramePipeline::post(std::function<void(VideoFrameEvents&)> event) const {
  // The receiver is looked up when the event runs on the main queue, so events for a screen that
  // has gone are dropped.
  main_->post([events = events_, event = std::move(event)] {
    if (const auto receiver = events.lock()) event(*receiver);
  });
}

}  // namespace vantelle
