/*
 * Shows one image twice, as a thumbnail and as an enlargement filling the view, and lets a tap on
 * either toggle the enlargement. initView lays both out and creates the band as a sibling of this
 * view, after which setVisible, event and the destructor keep the band in step with it. Each
 * toggle also recomputes the widget mask, which decides where presses land.
 */
#include "StitchModules/Views/PreviewPanoView.h"

#include <cmath>

#include <QEvent>
#include <QRegion>

#include "Utils/Constants.h"
#include "platform/qt/Gestures.h"
#include "platform/qt/HostWindow.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

constexpr int kThumbSide = 100;

platform::ImageView* makeImageView(QWidget& parent, PreviewPanoView& owner) {
  auto* view = new platform::ImageView(&parent);
  auto& layer = platform::Layer::of(*view);
  layer.setCornerRadius(0);
  layer.setBorderWidth(0);
  layer.setBorderColor(Qt::white);
  view->setContentMode(platform::ContentMode::aspectFit);
  new platform::TapRecognizer(*view, [&owner](QPointF) { owner.showBigImage(); });
  return view;
}

}  // namespace

PreviewPanoView::PreviewPanoView(QWidget* parent)
    : QWidget(parent), thumbImage_(makeImageView(*this, *this)), bigImage_(makeImageView(*this, *this)) {
  bigImage_->hide();
}

// The parent view owns the band, so destroying this view alone would leave it on screen. If the
// parent has already destroyed it, the QPointer is null and the delete does nothing.
PreviewPanoView::~PreviewPanoView() { delete band_.data(); }

bool PreviewPanoView::isInThumbnail(QPointF point, QPointF centre) {
  return centre.x() - 50 < point.x() && point.x() < centre.x() + 50 && centre.y() - 50 < point.y() &&
         point.y() < centre.y() + 50;
}

void PreviewPanoView::initView(QWidget& parentView) {
  // A live band marks the layout as done.
  if (band_) return;
  if (Constants::statusBarHeight() == 0) {
    // The host window's top safe-area inset stands for the status bar.
    if (const auto* host = platform::HostWindow::of(parentView)) Constants::setStatusBarHeight(host->safeAreaInsets().top());
  }
  const int W = parentView.width();
  const int H = parentView.height();
  // Changing the parent hides a widget, hence the show() further down.
  setParent(&parentView);
  setGeometry(0, 0, W, H);

  band_ = new QWidget(&parentView);
  band_->setGeometry(0, (H - kThumbSide) / 2, W, kThumbSide);
  band_->setAttribute(Qt::WA_TransparentForMouseEvents);
  platform::Layer::of(*band_).setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.2f));
  band_->show();
  // The band was added to the parent last and so lies on top; this puts the view back above it.
  raise();
  show();

  thumbImage_->setGeometry(0, (H - kThumbSide) / 2, kThumbSide, kThumbSide);
  bigImage_->setGeometry(0, 0, W, H);
  platform::Layer::of(*bigImage_).setBackgroundColor(Qt::black);
  bigImage_->raise();
  updateTouchArea();
}

void PreviewPanoView::updateImage(const QImage& image) {
  thumbImage_->setImage(image);
  bigImage_->setImage(image);
}

void PreviewPanoView::showBigImage() {
  // isHidden() reports the image's own flag, whereas isVisible() is also false while an ancestor
  // is hidden, which would break the toggle.
  bigImage_->setVisible(bigImage_->isHidden());
  updateTouchArea();
}

// The view's shape is where it takes presses: the whole view while the enlarged image shows, else
// the points isInThumbnail accepts (presses arrive at whole points).
void PreviewPanoView::updateTouchArea() {
  if (!bigImage_->isHidden()) {
    clearMask();
    return;
  }
  const QRectF thumb = thumbImage_->geometry();
  const QPointF c = thumb.center();
  // The bounds are strict, so the limits themselves are left out. In a parent 600 high the centre
  // is (50, 300), which gives x from 1 to 99 and y from 251 to 349.
  const QPoint first(static_cast<int>(std::floor(c.x() - 50)) + 1, static_cast<int>(std::floor(c.y() - 50)) + 1);
  const QPoint last(static_cast<int>(std::ceil(c.x() + 50)) - 1, static_cast<int>(std::ceil(c.y() + 50)) - 1);
  setMask(QRegion(QRect(first, last)));
}

void PreviewPanoView::setVisible(bool visible) {
  QWidget::setVisible(visible);
  // As a sibling, the band would otherwise stay on screen when this view is hidden.
  if (band_) band_->setVisible(visible);
}

bool PreviewPanoView::event(QEvent* event) {
  // The band stays directly under the view when the view moves in its parent's stack.
  if (event->type() == QEvent::ZOrderChange && band_ && band_->parentWidget() == parentWidget()) band_->stackUnder(this);
  return QWidget::event(event);
}

}  // namespace vantelle
