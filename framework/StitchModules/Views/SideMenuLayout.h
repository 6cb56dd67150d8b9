#pragma once

#include <optional>

#include <QPointF>
#include <QRectF>

namespace vantelle {

// Where the side menu's parts go on a screen W wide under a status bar sb high. The bar is divided
// into thirds when the capture mode may be switched (mode, brightness, torch) and into halves
// otherwise (brightness, torch); the other-mode button and the exposure slider sit on the screen.
struct SideMenuLayout {
  static constexpr double kBarHeight = 30;

  QRectF bar;                                 // the open bar, in screen coordinates
  std::optional<QRectF> originalModeButton;   // bar coordinates
  std::optional<QRectF> switchToModeButton;   // screen coordinates, above the bar's left third
  double modeTitleInset = 0;                  // left inset of the mode buttons' titles
  QRectF brightnessButton;                    // bar coordinates
  QRectF flashlightButton;                    // bar coordinates
  QRectF slider;                              // screen coordinates
};
SideMenuLayout sideMenuLayout(double W, double sb, bool isChangeMode);

// The menu button's resting centre: at the right edge while the menu is closed, at the left while it
// is open.
QPointF menuButtonCentre(double screenWidth, double sb, bool menuOpen);

}  // namespace vantelle
