#pragma once

class QWidget;

namespace platform {

// Takes `view` out of its parent and deletes it on a later turn of the event loop, so that a view
// may remove itself (or an ancestor) from inside its own event handler. Owners that keep a
// reference hold a QPointer.
void removeFromSuperview(QWidget* view);

// Adds `view` as the topmost child of `parent` and shows it.
void addSubview(QWidget& parent, QWidget& view);

// The view's opacity from 0 to 1, as an opacity effect (which replaces a layer's shadow while the
// opacity is below 1).
double viewAlpha(const QWidget& view);
void setViewAlpha(QWidget& view, double alpha);

}  // namespace platform
