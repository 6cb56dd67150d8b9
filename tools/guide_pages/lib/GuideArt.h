#pragma once

// The drawn parts of the guide pages: a shelf, a phone, arrows, and the page around a picture.

#include <cstdint>
#include <vector>

#include <QImage>
#include <QString>

namespace guide_pages {

// A shelf of `rows` boards filled with products of assorted sizes and colours, `size` big; the same
// `seed` draws the same shelf.
QImage shelfPicture(QSize size, int rows, std::uint32_t seed);

// A phone held upright in front of a shelf, an arrow showing it faces the shelf squarely.
QImage standAtShelfScene();
// Two shots along a shelf, the second overlapping the first, and the phone moving right.
QImage overlappingShotsScene();

// A screen crop as a page shows it: rounded corners and a thin frame.
QImage framedScreen(const QImage& crop);

// A guide page: the page number in a badge, the title, `pictures` one above the other (an arrow
// between two), the caption. 540 x 1000 pixels, white.
QImage composePage(int number, const QString& title, const QString& caption, const std::vector<QImage>& pictures);

}  // namespace guide_pages
