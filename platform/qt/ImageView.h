#pragma once

#include <QImage>
#include <QRectF>
#include <QWidget>

namespace platform {

// How an image view fits its image into its bounds.
enum class ContentMode { scaleToFill, aspectFit, aspectFill, center };

// Where an image of `imageSize` is drawn in `bounds` by `mode`: stretched, fitted inside or
// filling (centred, possibly beyond the bounds), or centred at its own size. Empty without image.
QRectF contentRect(QSizeF imageSize, const QRectF& bounds, ContentMode mode);

// A view that shows one image by a content mode (scale to fill by default), over its layer's
// background; the image's device pixel ratio gives its size in points.
class ImageView : public QWidget {
 public:
  explicit ImageView(QWidget* parent = nullptr);

  const QImage& image() const { return image_; }
  void setImage(QImage image);

  ContentMode contentMode() const { return mode_; }
  void setContentMode(ContentMode mode);

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  QImage image_;
  ContentMode mode_ = ContentMode::scaleToFill;
};

}  // namespace platform
