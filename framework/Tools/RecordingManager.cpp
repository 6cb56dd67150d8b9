#include "Tools/RecordingManager.h"

#include <numbers>
#include <utility>

#include "platform/dispatch/MainExecutor.h"

namespace vantelle {

using platform::AssetWriter;
using platform::AssetWriterStatus;

struct RecordingManager::State {
  std::mutex mutex;                                      // guards the members below
  std::weak_ptr<RecordingManagerDelegate> delegate;      // hears the outcome
  std::shared_ptr<AssetWriter> assetWriter;              // the writer of the current file
  std::optional<std::filesystem::path> videoURL;         // where the video goes
  std::shared_ptr<const platform::CaptureDevice> camera;  // gives the video size

  // Drops the writer, cancelling it while it writes; mutex held.
  void cleanup() {
    if (assetWriter && assetWriter->status() == AssetWriterStatus::writing) assetWriter->cancelWriting();
    assetWriter.reset();
  }

  // Replaces the writer with a new one for the stored camera and file; the error when none can be
  // made. Mutex held.
  std::optional<platform::Error> createAssetWriter() {
    cleanup();
    const platform::VideoWriterSettings settings{camera->activeFormatDimensions(), std::numbers::pi / 2};
    auto created = AssetWriter::create(*videoURL, settings);
    if (auto* error = std::get_if<platform::Error>(&created)) return *error;
    assetWriter = std::get<std::shared_ptr<AssetWriter>>(std::move(created));
    return std::nullopt;
  }
};

namespace {

void reportNow(const std::weak_ptr<RecordingManagerDelegate>& delegate, const platform::Error& error) {
  if (const auto receiver = delegate.lock()) receiver->recordingDidFail(error);
}

}  // namespace

RecordingManager::RecordingManager() : state_(std::make_shared<State>()) {}

RecordingManager::~RecordingManager() {
  const std::lock_guard lock(state_->mutex);
  state_->cleanup();
}

void RecordingManager::setDelegate(std::weak_ptr<RecordingManagerDelegate> delegate) {
  const std::lock_guard lock(state_->mutex);
  state_->delegate = std::move(delegate);
}

void RecordingManager::setupRecording(std::shared_ptr<const platform::CaptureDevice> camera,
                                      std::filesystem::path videoURL) {
  std::optional<platform::Error> failure;
  std::weak_ptr<RecordingManagerDelegate> delegate;
  {
    const std::lock_guard lock(state_->mutex);
    state_->camera = std::move(camera);
    state_->videoURL = std::move(videoURL);
    failure = state_->createAssetWriter();
    delegate = state_->delegate;
  }
  if (failure) reportNow(delegate, *failure);
}

void RecordingManager::writeFrame(const platform::SampleBuffer& frame, std::int64_t frameCount) {
  if (frameCount < dropFrameCount) return;
  std::optional<platform::Error> failure;
  std::weak_ptr<RecordingManagerDelegate> delegate;
  {
    const std::lock_guard lock(state_->mutex);
    auto& writer = state_->assetWriter;
    if (!writer) return;
    switch (writer->status()) {
      case AssetWriterStatus::failed:
        failure = state_->createAssetWriter();  // this frame is lost
        break;
      case AssetWriterStatus::completed:
      case AssetWriterStatus::cancelled:
        return;
      case AssetWriterStatus::unknown:
        if (!frame.dataIsReady) return;
        if (!writer->startWriting() || writer->status() != AssetWriterStatus::writing) {
          failure = state_->createAssetWriter();
          break;
        }
        writer->startSession(frame.presentationTimeStamp);
        [[fallthrough]];
      case AssetWriterStatus::writing:
        if (writer->isReadyForMoreMediaData()) writer->append(frame);
        return;
    }
    delegate = state_->delegate;
  }
  if (failure) reportNow(delegate, *failure);
}

void RecordingManager::notifyCompletion(std::weak_ptr<State> weakState) {
  platform::mainExecutor()->post([weakState = std::move(weakState)] {
    const auto state = weakState.lock();
    if (!state) return;
    std::shared_ptr<RecordingManagerDelegate> delegate;
    {
      const std::lock_guard lock(state->mutex);
      delegate = state->delegate.lock();
    }
    if (delegate) delegate->recordingDidComplete();
  });
}

void RecordingManager::notifyFailure(std::weak_ptr<State> weakState, std::optional<platform::Error> error) {
  platform::mainExecutor()->post([weakState = std::move(weakState), error = std::move(error)] {
    const auto state = weakState.lock();
    if (!state) return;
    std::shared_ptr<RecordingManagerDelegate> delegate;
    {
      const std::lock_guard lock(state->mutex);
      delegate = state->delegate.lock();
    }
    if (delegate) delegate->recordingDidFail(error.value_or(platform::Error{"RecordingManager", -1, "录制失败"}));
  });
}

void RecordingManager::finishRecording() {
  const std::lock_guard lock(state_->mutex);
  const auto& writer = state_->assetWriter;
  const std::weak_ptr<State> weakState = state_;
  if (!writer) return notifyCompletion(weakState);
  switch (writer->status()) {
    case AssetWriterStatus::unknown:
    case AssetWriterStatus::completed:
    case AssetWriterStatus::cancelled:
      return notifyCompletion(weakState);
    case AssetWriterStatus::failed:
      return notifyFailure(weakState, writer->error());
    case AssetWriterStatus::writing:
      writer->markAsFinished();
      writer->finishWriting([weakState, writer] {
        if (weakState.expired()) return;
        if (writer->status() == AssetWriterStatus::completed) return notifyCompletion(weakState);
        notifyFailure(weakState, writer->error());
      });
      return;
  }
}

void RecordingManager::cancelRecording() { cleanup(); }

void RecordingManager::cleanup() {
  const std::lock_guard lock(state_->mutex);
  state_->cleanup();
}

}  // namespace vantelle
