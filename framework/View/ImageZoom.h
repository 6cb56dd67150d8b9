#pragma once

#include <functional>
#include <optional>

#include <QImage>
#include <QRectF>

#include "platform/qt/ImageView.h"
#include "platform/qt/ScrollView.h"

namespace vantelle {

// Where ImageZoom puts an image: its frame in the view it is shown in, the content size and the
// image view's rectangle at zoom 1. No image, or one without width, gives a content height of 0.
struct ImageZoomGeometry {
  QRectF frame;
  QSizeF contentSize;
  QRectF imageRect;
};
ImageZoomGeometry imageZoomGeometry(QSizeF imageSize, QSizeF viewSize, std::optional<QRectF> frame);

// The centre the image view keeps: the middle of the view, or of the content once it is larger.
QPointF keptCentre(QSizeF frameSize, QSizeF contentSize);

// A zoom view that fits one image to its width (aspect fill), keeps it centred while it is smaller
// than the view, and lets the user zoom it between 0.8 and 3 times; dragging does not bounce.
class ImageZoom final : public platform::ZoomView {
 public:
  explicit ImageZoom(QWidget* parent = nullptr);

  const QImage& image() const { return image_; }
  platform::ImageView* imageView() const { return imageView_; }

  // Puts a new ImageZoom of `image` below the other children of `view`, in `frame` or with
  // margins of 20 pt left and right and 30 pt top and bottom; returns it.
  static ImageZoom* show(const QImage& image, QWidget& view, std::optional<QRectF> frame = std::nullopt);

  // Centres the image view (keptCentre); after the set-up, every zoom step and every resize.
  void keepCenter();

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  void setupImageView();

  QImage image_;
  platform::ImageView* imageView_;
};

// A dimmed overlay over a whole view that shows one image in an ImageZoom and closes on a single
// tap anywhere, the image included; pinching zooms.
class SingleImagePreview final : public QWidget {
 public:
  explicit SingleImagePreview(QWidget* parent = nullptr);

  // Called when the preview closes.
  std::function<void()> cancel = [] {};

  // Covers `view` with a new preview of `image`; returns it.
  static SingleImagePreview* show(const QImage& image, QWidget& view);

 private:
  void tapAction();
};

}  // namespace vantelle
