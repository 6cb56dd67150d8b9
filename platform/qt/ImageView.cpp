/*
 * Works out where an image lands in the bounds and draws it there; the setters only store their
 * value and schedule a repaint.
 */
#include "platform/qt/ImageView.h"

#include <algorithm>

#include <QPainter>

namespace platform {

QRectF contentRect(QSizeF imageSize, const QRectF& bounds, ContentMode mode) {
  if (imageSize.isEmpty()) return {};
  QSizeF size = imageSize;
  switch (mode) {
    case ContentMode::scaleToFill:
      return bounds;
    case ContentMode::aspectFit:
      // A 200x100 image in 100x100 bounds becomes 100x50 at (0, 25); aspectFill keeps it at
      // 200x100, at (-50, 0).
      size = imageSize.scaled(bounds.size(), Qt::KeepAspectRatio);
      break;
    case ContentMode::aspectFill:
      size = imageSize.scaled(bounds.size(), Qt::KeepAspectRatioByExpanding);
      break;
    case ContentMode::center:
      break;
  }
  QRectF rect(QPointF(), size);
  rect.moveCenter(bounds.center());
  return rect;
}

ImageView::ImageView(QWidget* parent) : QWidget(parent) {}

void ImageView::setImage(QImage image) {
  image_ = std::move(image);
  update();
}

void ImageView::setContentMode(ContentMode mode) {
  mode_ = mode;
  update();
}

void ImageView::paintEvent(QPaintEvent*) {
  if (image_.isNull()) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Dividing by the pixel ratio matters most for center: 200 pixels at ratio 2 are drawn 100
  // points wide.
  painter.drawImage(contentRect(QSizeF(image_.size()) / image_.devicePixelRatio(), rect(), mode_), image_);
}

}  // namespace platform
