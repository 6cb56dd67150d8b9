/*
 * Mirrors the layer's frame, visibility and contents in a widget. A change reaches the handler,
 * which folds bursts into one posted refresh; that updates the geometry and requests a repaint,
 * and paintEvent then reads the layer's contents at that moment. The handler and the posted task
 * hold the Refresh object weakly, so neither keeps the view's state alive.
 */
#include "platform/qt/CameraPreviewView.h"

#include <cmath>

#include <QPainter>

#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/ImageConversion.h"
#include "platform/qt/ImageView.h"

namespace platform {
namespace {

QColor toColor(const LayerColor& color) {
  return QColor::fromRgbF(static_cast<float>(color.red), static_cast<float>(color.green),
                          static_cast<float>(color.blue), static_cast<float>(color.alpha));
}

ContentMode contentMode(VideoGravity gravity) {
  switch (gravity) {
    case VideoGravity::resize: return ContentMode::scaleToFill;
    case VideoGravity::resizeAspect: return ContentMode::aspectFit;
    case VideoGravity::resizeAspectFill: return ContentMode::aspectFill;
  }
  return ContentMode::aspectFit;
}

// Widget geometry is in whole pixels, so a fractional frame is rounded to the nearest ones.
QRect pixels(const cv::Rect2d& rect) {
  return QRectF(rect.x, rect.y, rect.width, rect.height).toRect();
}

}  // namespace

CameraPreviewView::CameraPreviewView(QWidget& host, std::shared_ptr<CapturePreviewLayer> layer)
    : QWidget(&host), layer_(std::move(layer)), refresh_(std::make_shared<Refresh>()) {
  refresh_->view = this;
  lower();
  layer_->attachToSuperlayer();
  layer_->setChangeHandler([weak = std::weak_ptr<Refresh>(refresh_)] {
    const auto shared = weak.lock();
    // exchange returns the earlier value, so the first change of a burst posts and the others rely
    // on the refresh already waiting.
    if (!shared || shared->pending.exchange(true)) return;
    mainExecutor()->post([weak] {
      if (const auto state = weak.lock()) {
        // Cleared before refreshing, so that a change arriving meanwhile posts again instead of
        // being lost.
        state->pending = false;
        state->view->refresh();
      }
    });
  });
  // The handler reports later changes; this takes over the state the layer already has.
  refresh();
}

CameraPreviewView::~CameraPreviewView() { layer_->setChangeHandler({}); }

void CameraPreviewView::refresh() {
  setGeometry(pixels(layer_->frame()));
  setVisible(layer_->hasSuperlayer());
  update();
}

void CameraPreviewView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  const QRectF bounds = rect();
  painter.fillRect(bounds, toColor(layer_->backgroundColor()));
  const QImage frame = toQImage(layer_->currentImage());
  // Without a frame the background alone stays visible beneath the shapes.
  if (!frame.isNull()) painter.drawImage(contentRect(QSizeF(frame.size()), bounds, contentMode(layer_->videoGravity())), frame);
  // Shapes are painted in list order, so later ones cover earlier ones.
  for (const PreviewSublayer& shape : layer_->sublayers()) {
    const QRectF rect(shape.rect.x, shape.rect.y, shape.rect.width, shape.rect.height);
    painter.setBrush(shape.fillColor ? QBrush(toColor(*shape.fillColor)) : Qt::NoBrush);
    painter.setPen(shape.strokeColor ? QPen(toColor(*shape.strokeColor), shape.lineWidth) : QPen(Qt::NoPen));
    if (shape.shape == PreviewSublayer::Shape::ellipse) {
      painter.drawEllipse(rect);
    } else {
      painter.drawRect(rect);
    }
  }
}

}  // namespace platform
