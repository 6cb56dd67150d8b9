#pragma once

#include <QImage>
#include <QPointer>
#include <QWidget>

namespace platform {
class ImageView;
}

namespace vantelle {

// The video task's live panorama: a 100 x 100 pt thumbnail at the left end of a dim band across the
// middle of the screen, enlarged to a full-screen view by a tap and shrunk back by the next. It covers
// the whole screen, but while the enlarged view is hidden every press outside the thumbnail reaches
// the views below. Main thread only.
class PreviewPanoView final : public QWidget {
 public:
  explicit PreviewPanoView(QWidget* parent = nullptr);
  ~PreviewPanoView() override;

  // Lays the view over `parentView` (its size); once.
  void initView(QWidget& parentView);

  // Shows `image` in the thumbnail and the enlarged view; a null image clears both.
  void updateImage(const QImage& image);

  // Shows the enlarged view when it is hidden, hides it when it is shown.
  void showBigImage();

  platform::ImageView* thumbImage() const { return thumbImage_; }
  platform::ImageView* bigImage() const { return bigImage_; }

  // Whether a press at `point` belongs to a thumbnail centred at `centre`: strictly within 50 pt of
  // the centre on both axes.
  static bool isInThumbnail(QPointF point, QPointF centre);

  void setVisible(bool visible) override;

 protected:
  bool event(QEvent* event) override;

 private:
  void updateTouchArea();

  platform::ImageView* thumbImage_;
  platform::ImageView* bigImage_;
  // The dim band lies directly under this view in its parent rather than inside it: a view takes
  // every press within its shape, and this one must take only those on the thumbnail while the
  // band stays visible across the screen.
  QPointer<QWidget> band_;
};

}  // namespace vantelle
