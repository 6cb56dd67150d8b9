#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include <QRectF>

namespace vantelle {

// How a custom alert was given its title: none at all, an empty text, or a text (which alone
// makes a title label).
enum class AlertTitle { none, empty, text };

// Where the parts of a custom alert card go, in card coordinates, from the card's width and the
// measured heights of its texts (one title line; the wrapped message).
struct AlertCardLayout {
  std::optional<QRectF> title;   // only for a title text
  QRectF message;
  QRectF rule;                   // the 1 pt line above the buttons
  QRectF buttonArea;
  std::vector<QRectF> buttons;   // in button order
  std::vector<QRectF> dividers;  // 1 pt lines between buttons
  double height = 0;             // the card's height
};

// The card with at most a left and a right button side by side in a 50 pt row.
AlertCardLayout twoButtonCardLayout(double width, AlertTitle title, double titleHeight, double messageHeight,
                                    bool left, bool right);

// The card with `buttons` buttons: side by side in a 50 pt row below 3, else stacked 50 pt each
// with 1 pt lines between (51 pt per button less 1).
AlertCardLayout multiButtonCardLayout(double width, AlertTitle title, double titleHeight, double messageHeight,
                                      std::size_t buttons);

}  // namespace vantelle
