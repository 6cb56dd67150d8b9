/*
 * Carries camera frames to the engine and its answers back to the main thread. processFrame wraps
 * a frame in a cancellable item and cancels the one before it. On the serial frame queue, perform
 * repacks the frame's planes, calls the engine and posts its output to handle, which tells the
 * delegate. The mutex covers the record of the latest item, because scheduling and stopping come
 * from different threads.
 */
#include "StitchModules/Managers/FrameProcessingManager.h"

#include <cstring>
#include <utility>

#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"

namespace vantelle {

std::shared_ptr<FrameProcessingManager> FrameProcessingManager::make() {
  return std::shared_ptr<FrameProcessingManager>(new FrameProcessingManager);
}

FrameProcessingManager::FrameProcessingManager()
    : frameProcessingQueue_(platform::makeSerialQueue(kQueueLabel)),
      mainQueue_(platform::mainExecutor()) {}

FrameProcessingManager::~FrameProcessingManager() {
  // The destructor can run on the frame queue itself, when the pointer locked inside a frame's
  // item is the last owner. Waiting there for the queue to finish would mean waiting for itself.
  platform::releaseWithoutWaiting(std::move(frameProcessingQueue_));
}

void FrameProcessingManager::processFrame(const platform::SampleBuffer& sampleBuffer,
                                          const platform::CaptureConnection& connection,
                                          std::shared_ptr<FlowEngine> engine, bool isStitching) {
  // The item holds the manager weakly, so a queued frame does not keep it alive, but it shares
  // ownership of the engine, which must not be null when isStitching is true. A frame scheduled
  // with isStitching false still displaces the waiting one, though it never reaches the engine
  // itself.
  platform::WorkItem item([weak = weak_from_this(), sampleBuffer, connection, engine = std::move(engine),
                           isStitching] {
    const auto self = weak.lock();
    if (self && isStitching) self->perform(sampleBuffer, connection, *engine);
  });
  {
    const std::lock_guard lock(mutex_);
    if (currentWorkItem_) currentWorkItem_->cancel();
    currentWorkItem_ = item;
  }
  frameProcessingQueue_->post([item] { item(); });
}

void FrameProcessingManager::stopProcessing() {
  const std::lock_guard lock(mutex_);
  if (currentWorkItem_) currentWorkItem_->cancel();
  currentWorkItem_.reset();
}

// This relies on the queue being serial: the work starts only after the items posted before it
// have had their turn.
void FrameProcessingManager::afterCurrentFrame(platform::Task work) { frameProcessingQueue_->post(std::move(work)); }

void FrameProcessingManager::perform(const platform::SampleBuffer& sampleBuffer,
                                     const platform::CaptureConnection& connection, FlowEngine& engine) {
  // The planes are copied before the flag is read, so the check stands right before the engine
  // call and also notices a stop made during the copying.
  const auto input = engineInput(sampleBuffer, connection);
  // Read again now: the recording may have stopped while this frame waited.
  if (!input || !engine.isStitching()) return;
  auto output = engine.processFrame(*input);
  if (!output) return;
  mainQueue_->post([weak = weak_from_this(), output = std::move(*output)] {
    if (const auto self = weak.lock()) self->handle(output);
  });
}

void FrameProcessingManager::handle(const lindqor::NSFrameDataOutput& output) {
  // The two notifications are independent: a keyframe with boxes causes both, the keyframe first,
  // and one without boxes only the first.
  if (output.isKeyframe()) {
    if (const auto delegate = delegate_.lock()) delegate->didProcessKeyFrame(output);
  }
  // A frame without boxes leaves the points of an earlier one in place.
  if (output.numberOfBoxes() < 1) return;
  if (const auto delegate = delegate_.lock()) delegate->didUpdateAIPoints(boxCentres(output.boxes()));
}

std::optional<lindqor::NSFrameDataInput> engineInput(const platform::SampleBuffer& sampleBuffer,
                                                     const platform::CaptureConnection& connection) {
  if (sampleBuffer.pixelFormat != platform::PixelFormat::nv12) return std::nullopt;
  const auto& [luma, chroma] = sampleBuffer.planes;
  const platform::MediaTime time = sampleBuffer.presentationTimeStamp;
  if (luma.data == nullptr || chroma.data == nullptr || !time.isValid()) return std::nullopt;
  const auto width = static_cast<std::size_t>(sampleBuffer.width);
  const auto height = static_cast<std::size_t>(sampleBuffer.height);
  // An NV12 chroma row holds interleaved pairs at half resolution, so it is as wide in bytes as a
  // luma row, with half as many rows. A 1280 x 720 frame takes 921600 + 460800 = 1382400 bytes.
  std::vector<std::uint8_t> packed(width * height + width * (height / 2));
  std::uint8_t* out = packed.data();
  for (std::size_t row = 0; row < height; ++row, out += width) {
    // The source advances by its own row length and the target by width: with 1344 bytes per row
    // and a width of 1280, 64 padding bytes are left out each time. After the last row, out stands
    // where the chroma begins.
    std::memcpy(out, luma.data + row * luma.bytesPerRow, width);
  }
  for (std::size_t row = 0; row < height / 2; ++row, out += width) {
    std::memcpy(out, chroma.data + row * chroma.bytesPerRow, width);
  }
  lindqor::NSFrameDataInput input;
  input.setBufferFormat(1);
  input.setFrameWidth(sampleBuffer.width);
  input.setFrameHeight(sampleBuffer.height);
  input.setFrameBufferData(std::move(packed));
  input.setOrientation(static_cast<std::int32_t>(connection.videoOrientation) + 1);
  // Whole milliseconds, truncated, without overflowing on the way.
  input.setFrameTimestamp(time.value / time.timescale * 1000 + time.value % time.timescale * 1000 / time.timescale);
  return input;
}

std::vector<double> boxCentres(std::span<const float> boxes) {
  std::vector<double> points;
  points.reserve(boxes.size() / 4 * 2);
  // An incomplete box at the end is ignored, so ten values give two centres. A box of 0.25, 0.5,
  // 0.5, 0.25 has its centre at 0.25 + 0.25 = 0.5 and 0.5 + 0.125 = 0.625.
  for (std::size_t i = 0; i + 4 <= boxes.size(); i += 4) {
    points.push_back(boxes[i] + boxes[i + 2] * 0.5);
    points.push_back(boxes[i + 1] + boxes[i + 3] * 0.5);
  }
  return points;
}

}  // namespace vantelle
