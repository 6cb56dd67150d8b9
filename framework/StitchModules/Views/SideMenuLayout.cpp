/*
 * Computes the side menu's rectangles and the menu button's centre from the screen width, the
 * status bar height and a mode flag. It is plain arithmetic that keeps no state, so the caller
 * must ask again when an input changes.
 */
#include "StitchModules/Views/SideMenuLayout.h"

namespace vantelle {
namespace {

QRectF centred(QPointF centre, double width, double height) {
  return {centre.x() - width / 2, centre.y() - height / 2, width, height};
}

}  // namespace

SideMenuLayout sideMenuLayout(double W, double sb, bool isChangeMode) {
  constexpr double h = SideMenuLayout::kBarHeight;
  SideMenuLayout layout;
  layout.bar = {0, sb + 100, W, h};
  // For W = 360 with mode switching, e is 120 and brightness spans 120 to 240, torch 240 to 360.
  // Without it, e is 180 and they span 0 to 180 and 180 to 360.
  const double e = isChangeMode ? W / 3 : W / 2;
  // With mode switching the mode button takes the first part and the others move one part right.
  const double first = isChangeMode ? e : 0;
  if (isChangeMode) {
    layout.originalModeButton = centred({W / 6, h / 2}, W / 3, h);
    layout.switchToModeButton = centred({W / 6, sb + 85}, W / 3, h);
    // A width of 360 gives (120 - 80) / 2 = 20; below 240 the inset turns negative.
    layout.modeTitleInset = (W / 3 - 80) / 2;
  }
  layout.brightnessButton = centred({first + e / 2, h / 2}, e, h);
  layout.flashlightButton = centred({first + e + e / 2, h / 2}, e, h);
  layout.slider = {W / 4, sb + 55, W / 2, h};
  return layout;
}

QPointF menuButtonCentre(double screenWidth, double sb, bool menuOpen) {
  return {menuOpen ? 50 : screenWidth - 50, sb + 70};
}

}  // namespace vantelle
