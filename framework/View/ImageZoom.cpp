/*
 * Shows an image in a zoomable view, either inside a given view or on a dimmed overlay that closes
 * on a tap. imageZoomGeometry works out the frame and content size, show applies them, and
 * setupImageView then reads the content size back to size the image. keepCenter runs again after
 * zooming and resizing, because both change the sizes that keptCentre compares.
 */
#include "View/ImageZoom.h"

#include <algorithm>

#include "platform/qt/Gestures.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {

// The width is fixed by the frame and the height follows the image's aspect. A 400 by 200 image in
// a 360 by 640 view gets the frame (20, 30, 320, 580), a 320 by 160 content and an image rectangle
// starting at (0, 210).
ImageZoomGeometry imageZoomGeometry(QSizeF imageSize, QSizeF viewSize, std::optional<QRectF> frame) {
  ImageZoomGeometry geometry;
  geometry.frame = frame.value_or(QRectF(20, 30, viewSize.width() - 40, viewSize.height() - 60));
  const double width = geometry.frame.width();
  const double height = imageSize.width() > 0 ? imageSize.height() * width / imageSize.width() : 0;
  geometry.contentSize = QSizeF(width, height);
  geometry.imageRect = QRectF(0, 0, width, height);
  geometry.imageRect.moveCenter(keptCentre(geometry.frame.size(), geometry.contentSize));
  return geometry;
}

// Each axis is decided alone. Where the content is the larger, its own middle is used, which puts
// the image's edge at 0 instead of a negative position.
QPointF keptCentre(QSizeF frameSize, QSizeF contentSize) {
  return {std::max(frameSize.width(), contentSize.width()) / 2, std::max(frameSize.height(), contentSize.height()) / 2};
}

ImageZoom::ImageZoom(QWidget* parent) : platform::ZoomView(parent), imageView_(new platform::ImageView(contentView())) {
  setBounces(false);
  setZoomLimits(0.8, 3.0);
  setDidZoom([this] { keepCenter(); });
}

ImageZoom* ImageZoom::show(const QImage& image, QWidget& view, std::optional<QRectF> frame) {
  auto* zoom = new ImageZoom;
  zoom->image_ = image;
  zoom->setParent(&view);
  // Lowering works among siblings, so it has to follow setParent.
  zoom->lower();
  const ImageZoomGeometry geometry = imageZoomGeometry(QSizeF(image.size()), QSizeF(view.size()), frame);
  zoom->setGeometry(geometry.frame.toRect());
  zoom->setContentSize(geometry.contentSize);
  zoom->setupImageView();
  // The static show hides QWidget's member, hence the qualified call; a child added to a visible
  // parent stays hidden until shown.
  zoom->QWidget::show();
  return zoom;
}

void ImageZoom::setupImageView() {
  imageView_->setContentMode(platform::ContentMode::aspectFill);
  imageView_->setImage(image_);
  const QSizeF size = contentSize();
  imageView_->resize(size.toSize());
  setZoomView(imageView_, size);
  keepCenter();
  imageView_->show();
}

void ImageZoom::keepCenter() {
  QRectF rect(imageView_->geometry());
  rect.moveCenter(keptCentre(QSizeF(size()), contentSize()));
  imageView_->move(rect.topLeft().toPoint());
}

void ImageZoom::resizeEvent(QResizeEvent* event) {
  platform::ZoomView::resizeEvent(event);
  keepCenter();
}

SingleImagePreview::SingleImagePreview(QWidget* parent) : QWidget(parent) {
  new platform::TapRecognizer(*this, [this](QPointF) { tapAction(); });
}

SingleImagePreview* SingleImagePreview::show(const QImage& image, QWidget& view) {
  auto* preview = new SingleImagePreview;
  // An alpha of 204 out of 255 is 80 % black.
  platform::Layer::of(*preview).setBackgroundColor(QColor(0, 0, 0, 204));
  preview->setParent(&view);
  preview->setGeometry(view.rect());
  preview->raise();
  preview->QWidget::show();
  // The default frame comes from the preview's size, so its geometry must be set by now.
  ImageZoom::show(image, *preview);
  return preview;
}

void SingleImagePreview::tapAction() {
  if (cancel) cancel();
  platform::removeFromSuperview(this);
}

}  // namespace vantelle
