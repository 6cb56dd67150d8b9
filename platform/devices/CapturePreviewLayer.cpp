/*
 * Holds the state of a camera preview behind one mutex and works out where a camera point lands in
 * it. Setters write under the lock, release it and then call changed(), so a change handler can
 * read the layer back without blocking on the mutex its own thread holds. setSession() registers
 * the layer with a session, whose frames then come in through enqueue(), each replacing the one
 * before. currentImage() turns the stored frame only when it is called, on the caller's thread.
 */
#include "platform/devices/CapturePreviewLayer.h"

#include <algorithm>
#include <utility>

#include "platform/devices/CaptureSession.h"
#include "platform/media/PixelConversion.h"

namespace platform {

// The constructor is private, so each layer starts out owned by a shared_ptr; setSession() relies
// on that when it calls shared_from_this().
std::shared_ptr<CapturePreviewLayer> CapturePreviewLayer::make() {
  return std::shared_ptr<CapturePreviewLayer>(new CapturePreviewLayer);
}

cv::Rect2d CapturePreviewLayer::frame() const {
  const std::lock_guard lock(mutex_);
  return frame_;
}

void CapturePreviewLayer::setFrame(cv::Rect2d frame) {
  {
    const std::lock_guard lock(mutex_);
    frame_ = frame;
  }
  changed();
}

VideoGravity CapturePreviewLayer::videoGravity() const {
  const std::lock_guard lock(mutex_);
  return gravity_;
}

void CapturePreviewLayer::setVideoGravity(VideoGravity gravity) {
  {
    const std::lock_guard lock(mutex_);
    gravity_ = gravity;
  }
  changed();
}

LayerColor CapturePreviewLayer::backgroundColor() const {
  const std::lock_guard lock(mutex_);
  return background_;
}

void CapturePreviewLayer::setBackgroundColor(LayerColor color) {
  {
    const std::lock_guard lock(mutex_);
    background_ = color;
  }
  changed();
}

VideoOrientation CapturePreviewLayer::orientation() const {
  const std::lock_guard lock(mutex_);
  return orientation_;
}

void CapturePreviewLayer::setOrientation(VideoOrientation orientation) {
  {
    const std::lock_guard lock(mutex_);
    orientation_ = orientation;
  }
  changed();
}

std::shared_ptr<CaptureSession> CapturePreviewLayer::session() const {
  const std::lock_guard lock(mutex_);
  return session_;
}

// The layer holds its session strongly while the session holds the layer weakly, so the two don't
// keep each other alive.
void CapturePreviewLayer::setSession(std::shared_ptr<CaptureSession> session) {
  std::shared_ptr<CaptureSession> previous;
  {
    const std::lock_guard lock(mutex_);
    // Setting the same session again must stop here, or the layer would be registered twice and
    // get each frame twice.
    if (session == session_) return;
    previous = std::exchange(session_, session);
    // A frame held from the old session would otherwise stay on show when the new session is null
    // or not running.
    shown_.reset();
  }
  // The session takes its own lock in these calls, so they run with the layer's lock released;
  // neither lock is then held while waiting for the other.
  if (previous) previous->detachPreviewLayer(this);
  if (session) session->attachPreviewLayer(shared_from_this());
  changed();
}

std::vector<PreviewSublayer> CapturePreviewLayer::sublayers() const {
  const std::lock_guard lock(mutex_);
  return sublayers_;
}

void CapturePreviewLayer::setSublayers(std::vector<PreviewSublayer> sublayers) {
  {
    const std::lock_guard lock(mutex_);
    sublayers_ = std::move(sublayers);
  }
  changed();
}

void CapturePreviewLayer::addSublayer(PreviewSublayer sublayer) {
  {
    const std::lock_guard lock(mutex_);
    sublayers_.push_back(std::move(sublayer));
  }
  changed();
}

bool CapturePreviewLayer::hasSuperlayer() const {
  const std::lock_guard lock(mutex_);
  return hasSuperlayer_;
}

void CapturePreviewLayer::attachToSuperlayer() {
  {
    const std::lock_guard lock(mutex_);
    hasSuperlayer_ = true;
  }
  changed();
}

void CapturePreviewLayer::removeFromSuperlayer() {
  {
    const std::lock_guard lock(mutex_);
    hasSuperlayer_ = false;
  }
  changed();
}

cv::Point2d CapturePreviewLayer::layerPointConverted(cv::Point2d devicePoint) const {
  std::shared_ptr<CaptureSession> session;
  cv::Size2d layer;
  VideoGravity gravity;
  VideoOrientation orientation;
  {
    const std::lock_guard lock(mutex_);
    session = session_;
    layer = frame_.size();
    gravity = gravity_;
    orientation = orientation_;
  }
  // The point in the picture as the layer turns it, 0 to 1 across each side.
  const double x = devicePoint.x;
  const double y = devicePoint.y;
  cv::Point2d shown;
  // Turns the unit square about its centre. The sensor's top left (0, 0) becomes (1, 0), the top
  // right, in portrait, (1, 1) in landscapeLeft and (0, 1) in portraitUpsideDown.
  switch (orientation) {
    case VideoOrientation::landscapeRight: shown = {x, y}; break;
    case VideoOrientation::portrait: shown = {1 - y, x}; break;
    case VideoOrientation::landscapeLeft: shown = {1 - x, 1 - y}; break;
    case VideoOrientation::portraitUpsideDown: shown = {y, 1 - x}; break;
  }
  const auto device = session ? session->videoDevice() : nullptr;
  if (!device || gravity == VideoGravity::resize) return {shown.x * layer.width, shown.y * layer.height};
  const VideoDimensions sensor = device->activeFormatDimensions();
  // An odd number of quarter turns swaps the sides: a 1920 x 1080 sensor gives a 1080 x 1920
  // picture.
  const bool upright = quarterTurnsFromSensor(orientation) % 2 == 1;
  const cv::Size2d picture = upright ? cv::Size2d(sensor.height, sensor.width) : cv::Size2d(sensor.width, sensor.height);
  // Without this check an empty format would divide by zero below.
  if (picture.width <= 0 || picture.height <= 0) return {shown.x * layer.width, shown.y * layer.height};
  // For a 300 x 400 layer and a 1080 x 1920 picture the ratios are 0.278 and 0.208. Fitting takes
  // the smaller and draws 225 x 400; filling takes the larger and draws 300 x 533.
  const double toFit = std::min(layer.width / picture.width, layer.height / picture.height);
  const double toFill = std::max(layer.width / picture.width, layer.height / picture.height);
  const double scale = gravity == VideoGravity::resizeAspect ? toFit : toFill;
  const cv::Size2d drawn(picture.width * scale, picture.height * scale);
  // The margin is negative where the picture overflows. In the example, device point (0, 0) in
  // portrait lands at (262.5, 0) when fitted and at (300, -66.7) when filled, so a result can lie
  // outside the frame.
  return {(layer.width - drawn.width) / 2 + shown.x * drawn.width, (layer.height - drawn.height) / 2 + shown.y * drawn.height};
}

std::optional<CapturePreviewLayer::ShownFrame> CapturePreviewLayer::currentFrame() const {
  const std::lock_guard lock(mutex_);
  return shown_;
}

cv::Mat CapturePreviewLayer::currentImage() const {
  std::optional<ShownFrame> shown;
  VideoOrientation orientation;
  {
    const std::lock_guard lock(mutex_);
    shown = shown_;
    orientation = orientation_;
  }
  if (!shown) return {};
  // Copying a cv::Mat shares its pixels; the clone has its own, so turning or painting it leaves
  // the stored frame alone.
  const cv::Mat image = bgraImage(shown->buffer).clone();
  // The frame already stands in its own orientation, so only the difference is turned: 0 when both
  // agree. Swapping the two orientations changes its sign, so the count can be negative.
  return turnedClockwise(image, quarterTurnsFromSensor(orientation) - quarterTurnsFromSensor(shown->orientation));
}

void CapturePreviewLayer::enqueue(const SampleBuffer& frame, VideoOrientation orientation) {
  {
    const std::lock_guard lock(mutex_);
    shown_ = ShownFrame{frame, orientation};
  }
  changed();
}

void CapturePreviewLayer::setChangeHandler(std::function<void()> handler) {
  const std::lock_guard lock(mutex_);
  // An empty handler becomes null, which leaves changed() one check. The shared_ptr keeps a
  // running handler alive even if it replaces itself.
  onChange_ = handler ? std::make_shared<const std::function<void()>>(std::move(handler)) : nullptr;
}

void CapturePreviewLayer::changed() {
  std::shared_ptr<const std::function<void()>> handler;
  {
    const std::lock_guard lock(mutex_);
    handler = onChange_;
  }
  // Runs on a copy taken under the lock, so a handler replaced at that moment may still be called
  // once more.
  if (handler) (*handler)();
}

}  // namespace platform
