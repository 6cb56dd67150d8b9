/*
 * Draws and lays out the two-step tip: a gradient bubble with its text, two buttons and a dashed
 * pointer line. A click on the step button flips currentStep_, updateUI refills the texts and
 * button states, and relayout then sizes everything from the new text. The tip's own frame comes
 * last, from the right edge it already had and the height of the anchor control. relayout reads
 * currentStep_ itself, so the step has to be stored before updateUI is called.
 */
#include "StitchModules/Views/TipBubbleView.h"

#include <algorithm>
#include <cmath>

#include <QEvent>
#include <QFontMetrics>
#include <QLabel>
#include <QPainter>
#include <QPainterPath>

#include "Utils/ImageExtensions.h"
#include "Utils/LocalizationHelper.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "platform/qt/Button.h"
#include "platform/qt/ImageConversion.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

// dashLineLength in TipStep.h subtracts the same 240, so the two have to change together.
constexpr int kMaxBubbleWidth = 240;
constexpr int kTextInset = 20;
constexpr int kButtonGap = 18;
// With the corner radius of 18 set in makeTipButton, a button at the minimum height of 36 has
// fully round ends.
constexpr QSize kMinButton{80, 36};
constexpr double kBubbleRadius = 12;
constexpr std::string_view kButtonNormal = "#239CF4";
constexpr std::string_view kButtonSelectedBg = "#D1EBFF";

// A one-point image of `hex`, stretched over a button as its background.
QImage plainImage(std::string_view hex) { return platform::toQImage(imageWithColor(colorFromHexString(hex))); }

platform::Button* makeTipButton(QWidget& parent) {
  auto* button = new platform::Button(&parent);
  button->setTitleColor(Qt::white);
  button->setFont(systemFont(16));
  button->setContentInsets(QMargins(10, 5, 10, 5));
  platform::Layer& layer = platform::Layer::of(*button);
  layer.setCornerRadius(18);
  layer.setBorderWidth(2);
  layer.setBorderColor(Qt::white);
  // Clips the stretched background image to the rounded corners.
  layer.setMasksToBounds(true);
  return button;
}

// Raises each dimension on its own: a hint of 95 by 30 becomes 95 by 36, and one of 64 by 30
// becomes 80 by 36.
QSize buttonSize(const platform::Button& button) { return button.sizeHint().expandedTo(kMinButton); }

}  // namespace

QColor TipBubbleUIConfig::gradientStartColor() { return colorFromHex("#239CF4"); }
QColor TipBubbleUIConfig::gradientEndColor() { return colorFromHex("#1569D8"); }
QColor TipBubbleUIConfig::buttonNormalColor() { return colorFromHex(kButtonNormal); }
QColor TipBubbleUIConfig::buttonSelectedBgColor() { return colorFromHex(kButtonSelectedBg); }
QColor TipBubbleUIConfig::buttonSelectedTextColor() { return colorFromHex("#239CF4"); }
QColor TipBubbleUIConfig::shadowColor() { return colorFromHex("#002F6A"); }

// The gradient's end points are in unit coordinates, at mid-height on the left and right edges, so
// the colours run horizontally at whatever size the bubble has.
GradientBubbleView::GradientBubbleView(QWidget* parent)
    : QWidget(parent),
      gradientLayer_{{TipBubbleUIConfig::gradientStartColor(), TipBubbleUIConfig::gradientEndColor()},
                     {},
                     QPointF(0, 0.5),
                     QPointF(1, 0.5)} {
  platform::Layer& layer = platform::Layer::of(*this);
  layer.setShadowColor(TipBubbleUIConfig::shadowColor());
  layer.setShadowOpacity(0.5f);
  layer.setShadowOffset(QPointF(0, 9));
  layer.setShadowRadius(26);
}

// The gradient inside the rounded bounds, with the border over it as a layer draws its border.
void GradientBubbleView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QRectF bounds = rect();
  QPainterPath rounded;
  rounded.addRoundedRect(bounds, kBubbleRadius, kBubbleRadius);
  gradientLayer_.paint(painter, bounds, &rounded);
  painter.setPen(QPen(Qt::white, 2));
  painter.setBrush(Qt::NoBrush);
  // A pen is centred on its path, so the 2 pt border is drawn 1 pt inside the bounds with radius
  // 11. Its outer edge then falls exactly on the bounds and their radius of 12.
  painter.drawRoundedRect(bounds.adjusted(1, 1, -1, -1), kBubbleRadius - 1, kBubbleRadius - 1);
}

DashLineWithCircleView::DashLineWithCircleView(QWidget* parent)
    : QWidget(parent), lineColor_(QColor::fromRgbF(0.22f, 0.6f, 0.98f, 1.0f)) {}

void DashLineWithCircleView::paintEvent(QPaintEvent*) {
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const double w = width();
  const double h = height();
  QPen pen(lineColor_, 2, Qt::CustomDashLine, Qt::FlatCap);
  pen.setDashPattern({6.0 / 2, 4.0 / 2});  // Qt counts dashes in pen widths
  pen.setDashOffset(0);
  painter.setPen(pen);
  // The line stops at the circle's centre and the image is painted over its end. At a width of 75
  // the line runs from 0 to 67 and the circle covers 59 to 75.
  painter.drawLine(QPointF(0, h / 2), QPointF(w - circleRadius_, h / 2));
  const QImage circle = bundleImage("icon_bubble_circle");
  if (!circle.isNull()) painter.drawImage(QRectF(w - 2 * circleRadius_, h / 2 - circleRadius_, 16, 16), circle);
}

// bubbleView_ is made before label_, which needs it as its parent; the members are declared in
// that order.
TipBubbleView::TipBubbleView(int superViewWidth)
    : bubbleView_(new GradientBubbleView(this)),
      label_(new QLabel(bubbleView_)),
      gotItButton_(makeTipButton(*this)),
      stepButton_(makeTipButton(*this)),
      dashLineView_(new DashLineWithCircleView(this)),
      dashLength_(dashLineLength(superViewWidth)) {
  label_->setWordWrap(true);
  label_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  label_->setFont(systemFont(20));
  QPalette palette = label_->palette();
  palette.setColor(QPalette::WindowText, Qt::white);
  label_->setPalette(palette);

  gotItButton_->setTitle(QString::fromStdString(LocalizationHelper::shared().localizedString("got_it2")));
  platform::Layer::of(*gotItButton_).setBackgroundColor(TipBubbleUIConfig::buttonNormalColor());
  gotItButton_->hide();
  QObject::connect(gotItButton_, &QAbstractButton::clicked, this, [this] { dismissSelf(); });

  stepButton_->setTitleColor(TipBubbleUIConfig::buttonSelectedTextColor(), platform::Button::State::selected);
  // The step button's fill depends on its state, so it uses one background image per state, while
  // the got-it button manages with a single layer colour.
  stepButton_->setBackgroundImage(plainImage(kButtonNormal));
  stepButton_->setBackgroundImage(plainImage(kButtonSelectedBg), platform::Button::State::selected);
  QObject::connect(stepButton_, &QAbstractButton::clicked, this, [this] { stepButtonTapped(); });

  // Runs the first layout, so the tip has a size before the owner places it.
  updateUI(currentStep_);
}

void TipBubbleView::updatePosition(QWidget& control) {
  // The control is remembered, so each later layout levels the bubble with it again. If it is
  // destroyed, the tip keeps the height it had.
  anchor_ = &control;
  relayout();
}

void TipBubbleView::stepButtonTapped() {
  currentStep_ = toggled(currentStep_);
  updateUI(currentStep_);
  // Called last, when the tip already shows the new step.
  if (nextHandler_) nextHandler_(currentStep_ == TipStep::zoom);
}

// The owner is not told; it keeps a QPointer, which this clears.
void TipBubbleView::dismissSelf() { platform::removeFromSuperview(this); }

void TipBubbleView::updateUI(TipStep step) {
  label_->setText(QString::fromStdString(message(step)));
  stepButton_->setTitle(QString::fromStdString(nextButtonTitle(step)));
  stepButton_->setSelected(step == TipStep::zoom);
  gotItButton_->setVisible(step == TipStep::zoom);
  relayout();
}

// The bubble fits its text up to 240 pt wide; the buttons hang 18 pt below it, the step button
// centred under it on the brightness step and at its left end on the zoom step, the got-it button at
// its right end; the dashed line leaves its right edge at mid-height.
void TipBubbleView::relayout() {
  const QFontMetrics metrics(label_->font());
  // Measures the text in a practically unlimited rectangle and without wrapping, which gives the
  // width it would like to have.
  const int natural = metrics.boundingRect(QRect(0, 0, 100000, 100000), 0, label_->text()).width();
  // A text 130 wide gives a bubble of 170 and stays unwrapped; one 300 wide gives 240, leaving 200
  // for the label, and wraps.
  const int bubbleWidth = std::min(kMaxBubbleWidth, natural + 2 * kTextInset);
  const int labelWidth = bubbleWidth - 2 * kTextInset;
  const int labelHeight = label_->heightForWidth(labelWidth);
  const QRect bubble(0, 0, bubbleWidth, labelHeight + 2 * kTextInset);
  bubbleView_->setGeometry(bubble);
  label_->setGeometry(kTextInset, kTextInset, labelWidth, labelHeight);

  // Both buttons reach down to the tip's bottom edge, so they share the taller one's height.
  const QSize step = buttonSize(*stepButton_);
  const QSize gotIt = buttonSize(*gotItButton_);
  const int buttonHeight = std::max(step.height(), gotIt.height());
  // QRect's bottom is the last row inside, one less than the edge: a bubble 88 high has bottom 87,
  // so the buttons start at 87 + 1 + 18 = 106.
  const int buttonTop = bubble.bottom() + 1 + kButtonGap;
  // In a bubble 240 wide, a step button 80 wide starts at 80 on the brightness step and at 0 on
  // the zoom step, which leaves room for the got-it button.
  const int stepLeft = currentStep_ == TipStep::zoom ? bubble.left() : bubble.left() + (bubbleWidth - step.width()) / 2;
  stepButton_->setGeometry(stepLeft, buttonTop, step.width(), buttonHeight);
  gotItButton_->setGeometry(bubble.right() + 1 - gotIt.width(), buttonTop, gotIt.width(), buttonHeight);
  // For a bubble 88 high, center().y() is 43, so the 20 pt strip starts at 34 and its middle is at
  // 44, half the bubble's height. A view narrower than 240 gives a negative dash length, which
  // counts as 0.
  dashLineView_->setGeometry(bubble.right() + 1, bubble.center().y() - 10 + 1, std::max(dashLength_, 0), 20);

  // The owner fixes the right edge; the anchor fixes the height at which the bubble lies.
  const QSize size(bubbleWidth + std::max(dashLength_, 0), buttonTop + buttonHeight);
  QRect frame = geometry();
  // The first layout puts the left edge at 0; later ones keep the right edge. A tip at x = 100 and
  // 315 wide ends at 415, so shrinking it to 275 moves it to x = 140.
  const int right = laidOut_ ? frame.x() + frame.width() : size.width();
  laidOut_ = true;
  frame.setSize(size);
  frame.moveLeft(right - size.width());
  if (anchor_ && parentWidget()) {
    // Goes through global coordinates because the control may have a different parent from the
    // tip.
    const QPointF centre = parentWidget()->mapFromGlobal(anchor_->mapToGlobal(QRectF(anchor_->rect()).center()));
    // The bubble lies at the top of the tip, so the tip's top is also the bubble's: a control
    // centred at y = 300 and a bubble 88 high give 256.
    frame.moveTop(static_cast<int>(std::lround(centre.y() - bubble.height() / 2.0)));
  }
  setGeometry(frame);
}

// A layout made before the tip had a parent could not use the anchor, so the change of parent has
// to repeat it.
bool TipBubbleView::event(QEvent* event) {
  // Placed in a new parent or given a new font: lay out again.
  if (event->type() == QEvent::ParentChange || event->type() == QEvent::FontChange) relayout();
  return QWidget::event(event);
}

}  // namespace vantelle
