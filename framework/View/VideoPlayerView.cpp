/*
 * Keeps the latest frame from its sink and schedules a repaint when one arrives. Painting fits the
 * turned frame size into the widget, then draws the unturned image through a rotated painter. The
 * stored quarter turns drive both steps, so they have to agree on when width and height swap.
 */
#include "View/VideoPlayerView.h"

#include <cmath>

#include <QPainter>
#include <QVideoSink>

#include "platform/qt/ImageView.h"

namespace vantelle {

VideoPlayerView::VideoPlayerView(QWidget* parent) : QWidget(parent), sink_(new QVideoSink(this)) {
  connect(sink_, &QVideoSink::videoFrameChanged, this, [this](const QVideoFrame& frame) {
    frame_ = frame;
    update();
  });
}

void VideoPlayerView::setDisplayRotation(double degrees) {
  // The sign flips because the input counts counter-clockwise. -90 gives 1; 90 gives -1, which the
  // double modulo brings to 3. A value that is not finite counts as no turn, as lround has no
  // defined result for it.
  const long quarters = std::isfinite(degrees) ? std::lround(-degrees / 90) : 0;
  clockwiseQuarters_ = static_cast<int>(((quarters % 4) + 4) % 4);
  update();
}

QSizeF VideoPlayerView::shownSize() const {
  const QSizeF stored(frame_.size());
  return clockwiseQuarters_ % 2 == 0 ? stored : stored.transposed();
}

QRectF VideoPlayerView::videoRect() const {
  if (!frame_.isValid()) return {};
  return platform::contentRect(shownSize(), QRectF(rect()), platform::ContentMode::aspectFit);
}

void VideoPlayerView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.fillRect(rect(), Qt::black);
  const QRectF target = videoRect();
  if (target.isEmpty()) return;
  const QImage image = frame_.toImage();
  if (image.isNull()) return;
  painter.setRenderHint(QPainter::SmoothPixmapTransform);
  // Drawn at the stored orientation about the target's centre, then turned into place.
  const QSizeF drawn = clockwiseQuarters_ % 2 == 0 ? target.size() : target.size().transposed();
  // A positive angle turns clockwise because y points down. For a 90 by 160 target and one quarter
  // turn, the image is drawn 160 by 90 about the origin and ends up filling the target.
  painter.translate(target.center());
  painter.rotate(90.0 * clockwiseQuarters_);
  painter.drawImage(QRectF(QPointF(-drawn.width() / 2, -drawn.height() / 2), drawn), image);
}

}  // namespace vantelle
