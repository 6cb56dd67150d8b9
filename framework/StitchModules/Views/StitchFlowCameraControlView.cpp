/*
 * Builds a column of brightness, torch and zoom buttons and turns their clicks into delegate
 * calls. The constructor settles the list of zoom choices first, because the column's height and
 * the zoom buttons both follow from it. Brightness and torch clicks just notify the delegate,
 * while a zoom click moves the selection here and then reports it. The delegate is held weakly and
 * locked for each click, so without a live one a click has no effect.
 */
#include "StitchModules/Views/StitchFlowCameraControlView.h"

#include <chrono>

#include "View/BundleImage.h"
#include "platform/qt/FrameAnimation.h"
#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr double kTorchGap = 12;       // brightness button to torch button
constexpr double kContainerGap = 18;   // torch button to zoom container
// Equals one button plus one spacing, which makes the insets fit: three choices take 2 + 3 * 32 +
// 2 * 4 + 2 = 108 = 3 * 36. A change to one of these values needs the others adjusted.
constexpr double kZoomRow = 36;        // container height per choice
constexpr double kZoomInset = 2;       // first button's top, last button's bottom
constexpr double kZoomSpacing = 4;     // between zoom buttons
constexpr double kPulseScale = 1.1;
// Growing and shrinking back take this long each, so a full pulse lasts 400 ms.
constexpr auto kPulseHalf = 200ms;

// A round button on a half-black disc, as the brightness and torch buttons are.
platform::Button* makeRoundButton(QWidget& parent, double top) {
  auto* button = new platform::Button(&parent);
  button->setGeometry(QRectF((StitchFlowCameraControlView::kWidth - StitchFlowCameraControlView::kButtonSize) / 2, top,
                             StitchFlowCameraControlView::kButtonSize, StitchFlowCameraControlView::kButtonSize)
                          .toRect());
  auto& layer = platform::Layer::of(*button);
  layer.setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.5f));
  layer.setCornerRadius(StitchFlowCameraControlView::kButtonSize / 2);
  return button;
}

// `rect` grown by `scale` about its centre.
QRectF scaledAbout(const QRectF& rect, double scale) {
  // At scale 1.1 a 32 x 32 button becomes 35.2 x 35.2 and its top left corner moves 1.6 up and
  // left.
  const QSizeF size = rect.size() * scale;
  return QRectF(rect.center() - QPointF(size.width() / 2, size.height() / 2), size);
}

}  // namespace

StitchFlowCameraControlView::StitchFlowCameraControlView(bool supportUltraWide, QWidget* parent)
    : QWidget(parent),
      supportedZoomTypes_(supportUltraWide ? std::vector{ZoomType::ultraWide, ZoomType::wide, ZoomType::telephoto}
                                           : std::vector{ZoomType::wide, ZoomType::telephoto}) {
  // 32 + 12 + 32 + 18 = 94, so the column is 166 high with two choices and 202 with three.
  // setupZoomContainer works out the same top and must stay in agreement.
  const double containerTop = kButtonSize + kTorchGap + kButtonSize + kContainerGap;
  resize(QSizeF(kWidth, containerTop + kZoomRow * static_cast<double>(supportedZoomTypes_.size())).toSize());
  setupBrightnessButton();
  setupTorchButton();
  setupZoomContainer();
}

void StitchFlowCameraControlView::setupBrightnessButton() {
  brightnessButton_ = makeRoundButton(*this, 0);
  brightnessButton_->setImage(bundleImage("brightness"));
  connect(brightnessButton_, &QAbstractButton::clicked, this, [this] {
    if (const auto listener = delegate()) listener->cameraControlViewDidTapBrightness(*this);
  });
}

void StitchFlowCameraControlView::setupTorchButton() {
  torchButton_ = makeRoundButton(*this, kButtonSize + kTorchGap);
  torchButton_->setImage(bundleImage("torch_normal"));
  torchButton_->setImage(bundleImage("torch_select"), platform::Button::State::selected);
  torchButton_->setImage(bundleImage("torch_disabled"), platform::Button::State::disabled);
  connect(torchButton_, &QAbstractButton::clicked, this, [this] {
    if (const auto listener = delegate()) listener->cameraControlViewDidTapTorch(*this);
  });
}

void StitchFlowCameraControlView::setupZoomContainer() {
  const double top = kButtonSize + kTorchGap + kButtonSize + kContainerGap;
  zoomContainerView_ = new QWidget(this);
  zoomContainerView_->setGeometry(
      QRectF(0, top, kWidth, kZoomRow * static_cast<double>(supportedZoomTypes_.size())).toRect());
  auto& layer = platform::Layer::of(*zoomContainerView_);
  layer.setBackgroundColor(QColor::fromRgbF(0, 0, 0, 0.6f));
  // Half the row height is also half the 36 pt width, so the container ends in semicircles.
  layer.setCornerRadius(kZoomRow / 2);
  layer.setMasksToBounds(true);

  double buttonTop = kZoomInset;
  for (const ZoomType zoom : supportedZoomTypes_) {
    auto* button = new platform::Button(zoomContainerView_);
    // The tops run 2, 38 and, with three choices, 74.
    button->setGeometry(QRectF((kWidth - kButtonSize) / 2, buttonTop, kButtonSize, kButtonSize).toRect());
    const ZoomImages images = zoomImages(zoom);
    button->setImage(bundleImage(images.normal));
    button->setImage(bundleImage(images.selected), platform::Button::State::selected);
    // The choice travels as a number, which zoomButtonTapped turns back into a ZoomType and
    // checks.
    const int tag = static_cast<int>(zoom);
    connect(button, &QAbstractButton::clicked, this, [this, tag] { zoomButtonTapped(tag); });
    zoomButtons_.emplace(zoom, button);
    buttonTop += kButtonSize + kZoomSpacing;
  }
  // Has to follow the loop, since selectZoom looks the button up in zoomButtons_ and returns early
  // when it finds none. Both lists of choices contain wide.
  selectZoom(ZoomType::wide, false);
}

platform::Button* StitchFlowCameraControlView::zoomButton(ZoomType zoom) const {
  const auto found = zoomButtons_.find(zoom);
  return found == zoomButtons_.end() ? nullptr : found->second;
}

// Does not tell the delegate, so the owner can set the choice from code without getting a call
// back.
void StitchFlowCameraControlView::selectZoom(ZoomType zoom, bool animated) {
  platform::Button* chosen = zoomButton(zoom);
  if (chosen == nullptr) return;
  // Deselecting comes first: when `zoom` is already the current choice both pointers name the same
  // button, and the reverse order would leave it unselected.
  if (platform::Button* previous = zoomButton(currentZoomType_)) previous->setSelected(false);
  chosen->setSelected(true);
  currentZoomType_ = zoom;
  if (!animated) return;
  // Taken before the animation starts, as the frame to return to.
  const QRectF rest = QRectF(chosen->geometry());
  QPointer<platform::Button> pulsing = chosen;
  // The return half starts whatever the finished flag says, so an interrupted growth still leads
  // back to the resting frame. The QPointer covers a button destroyed in the meantime.
  platform::animateFrame(*chosen, scaledAbout(rest, kPulseScale), kPulseHalf, [pulsing, rest](bool) {
    if (pulsing) platform::animateFrame(*pulsing, rest, kPulseHalf);
  });
}

void StitchFlowCameraControlView::zoomButtonTapped(int tag) {
  const std::optional<ZoomType> zoom = zoomType(tag);
  if (!zoom || *zoom == currentZoomType_ || zoomButton(*zoom) == nullptr) return;
  // Locked before the selection changes: with nobody to switch the camera, the column keeps
  // showing the old choice. The shared pointer also keeps the delegate alive until the call below
  // returns.
  const auto listener = delegate();
  if (!listener) return;
  selectZoom(*zoom, true);
  listener->cameraControlView(*this, *zoom);
}

// The torch click handler leaves the button's state alone; whoever carries out the tap reports the
// result through this and setTorchOn.
void StitchFlowCameraControlView::setTorchEnabled(bool enabled) { torchButton_->setEnabled(enabled); }

void StitchFlowCameraControlView::setTorchOn(bool on) { torchButton_->setSelected(on); }

void StitchFlowCameraControlView::setBrightnessHighlighted(bool highlighted) {
  brightnessButton_->setSelected(highlighted);
}

}  // namespace vantelle
