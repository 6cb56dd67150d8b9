/*
 * Draws the tracking status of the video engine as a ring, a dot and a line, and requests the
 * matching hint. updateDrawData() stores the status and posts redraw() to the main executor;
 * redraw() schedules the repaint and sends the hint. Both redraw() and paintEvent() derive the
 * geometry afresh from the stored status through guideDrawing(), so a resize needs no new status.
 */
#include "StitchModules/Views/GuideDraw.h"

#include <cmath>
#include <numbers>

#include <QPainter>
#include <QPainterPath>

#include "StitchModules/Views/GuideDrawing.h"
#include "StitchModules/Views/GuideTake.h"
#include "Utils/LocalizationHelper.h"
#include "View/Colors.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

QColor ringColor(GuideDrawing::RingColor color) {
  switch (color) {
    case GuideDrawing::RingColor::green: return QColor(0, 255, 0);
    case GuideDrawing::RingColor::blue: return QColor(0, 0, 255);
    case GuideDrawing::RingColor::red: return QColor(255, 0, 0);
  }
  return {};
}

// Qt measures arcs in sixteenths of a degree, counter-clockwise.
int clockwiseSpan(double radians) { return -static_cast<int>(std::lround(radians * 180 / std::numbers::pi * 16)); }

}  // namespace

GuideDraw::GuideDraw(QWidget* parent) : QWidget(parent) {}

void GuideDraw::updateDrawData(std::vector<float> drawData) {
  drawData_ = std::move(drawData);
  // The view may be gone when the posted task runs, hence the QPointer. If several statuses arrive
  // before that, each task works on the newest one.
  platform::mainExecutor()->post([self = QPointer<GuideDraw>(this)] {
    if (self) self->redraw();
  });
}

// Once per status: the hint goes with the redraw that shows the target, not with every repaint.
void GuideDraw::redraw() {
  update();
  if (!drawData_ || !mGuideTake_ || !isVisible()) return;
  const auto drawing = guideDrawing(*drawData_, size());
  // The hint depends on a target being present, not on its drawn flag, so it is also sent while
  // the line and dot are left out.
  if (drawing && drawing->target) {
    mGuideTake_->hintGuideMessage(LocalizationHelper::shared().localizedString("hint_move_dot"),
                                  GuideTake::LEVEL_DEFAULT, false);
  }
}

void GuideDraw::paintEvent(QPaintEvent*) {
  if (!drawData_) return;
  const auto drawing = guideDrawing(*drawData_, size());
  if (!drawing) return;
  QPainter painter(this);
  painter.setRenderHint(QPainter::Antialiasing);
  const QColor ring = ringColor(drawing->ringColor);
  const QPen ringPen(ring, drawing->lineUnit, Qt::SolidLine, Qt::FlatCap);

  if (drawing->target && drawing->target->drawn) {
    const double r = drawing->target->dotRadius;
    const QColor dot = colorFromHex("48B2FF");
    painter.setPen(QPen(dot, drawing->lineUnit));
    painter.setBrush(dot);
    painter.drawEllipse(drawing->target->target, r, r);
  }

  painter.setPen(ringPen);
  painter.setBrush(Qt::NoBrush);
  const double r = drawing->ringRadius;
  const QRectF circle(drawing->ringCentre - QPointF(r, r), QSizeF(2 * r, 2 * r));
  // Progress may reach 1.1, a sweep above a full turn, which is drawn as a closed circle.
  if (drawing->ringSweep >= 2 * std::numbers::pi) {
    painter.drawEllipse(circle);
  } else {
    // A sweep of pi / 2 becomes -1440 sixteenths: a quarter turn from 3 o'clock down to 6 o'clock.
    painter.drawArc(circle, 0, clockwiseSpan(drawing->ringSweep));
  }

  // Drawn last, over ring and dot, and still with the ring's pen, so the line has the ring's
  // colour.
  if (drawing->target && drawing->target->drawn) painter.drawLine(drawing->target->current, drawing->target->target);
}

}  // namespace vantelle
