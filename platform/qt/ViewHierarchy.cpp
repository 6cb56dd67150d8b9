/*
 * Attaches and detaches widgets and sets their opacity through a QGraphicsOpacityEffect, where
 * having no such effect counts as opacity 1.
 */
#include "platform/qt/ViewHierarchy.h"

#include <algorithm>

#include <QGraphicsOpacityEffect>
#include <QWidget>

namespace platform {

void removeFromSuperview(QWidget* view) {
  if (!view) return;
  view->hide();
  view->setParent(nullptr);
  view->deleteLater();
}

void addSubview(QWidget& parent, QWidget& view) {
  view.setParent(&parent);
  view.raise();
  // Changing the parent hides a widget, so it has to be shown again.
  view.show();
}

double viewAlpha(const QWidget& view) {
  const auto* effect = dynamic_cast<const QGraphicsOpacityEffect*>(view.graphicsEffect());
  return effect ? effect->opacity() : 1.0;
}

void setViewAlpha(QWidget& view, double alpha) {
  alpha = std::clamp(alpha, 0.0, 1.0);
  auto* effect = dynamic_cast<QGraphicsOpacityEffect*>(view.graphicsEffect());
  if (alpha >= 1.0) {
    // The widget owns its effect, and setting null deletes it.
    if (effect) view.setGraphicsEffect(nullptr);
    return;
  }
  if (!effect) {
    effect = new QGraphicsOpacityEffect;
    view.setGraphicsEffect(effect);
  }
  effect->setOpacity(alpha);
}

}  // namespace platform
