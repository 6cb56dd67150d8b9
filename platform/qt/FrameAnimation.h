#pragma once

#include <QEasingCurve>
#include <QPointer>
#include <QRectF>

#include "platform/qt/Animation.h"

class QWidget;

namespace platform {

// `from` moved `progress` (0 to 1) of the way to `to`, corners and size alike.
QRectF interpolated(const QRectF& from, const QRectF& to, double progress);

// Animates `view`'s frame from where it is to `to` over `duration`, as a phone animates a frame
// change; the animation belongs to the view (it stops when the view goes).
QPointer<ViewAnimation> animateFrame(QWidget& view, const QRectF& to, Duration duration,
                                     ViewAnimation::Completion completion = {},
                                     QEasingCurve curve = QEasingCurve::InOutQuad);

}  // namespace platform
