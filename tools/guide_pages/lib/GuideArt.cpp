/*
 * Paints guide pages and their illustrations into QImages with QPainter, with all positions in
 * pixels. The two scenes build on the shelf picture and add phones, frames and arrows over a
 * transparent background, so they can be laid on a page. The page composer measures its texts
 * first and then scales the pictures into the height left between title and caption. Nothing is
 * shared between calls but constants, and the random shelf depends only on its arguments.
 */
#include "GuideArt.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <random>

#include <QApplication>
#include <QPainter>
#include <QPainterPath>

#include "platform/qt/TitleFit.h"

namespace guide_pages {
namespace {

constexpr QSize kPage{540, 1000};
constexpr int kTextWidth = 470;
constexpr int kPictureWidth = 460;
constexpr int kCaptionTop = 770;  // where the caption starts at the latest
const QColor kBlue("#48B2FF");
const QColor kTitle("#333333");
const QColor kCaption("#666666");
const QColor kShelfBack("#E9ECF3");
const QColor kBoard("#8D93A6");
const QColor kPhone("#333333");
const std::array<QColor, 6> kProducts = {QColor("#4BAEFF"), QColor("#F5C04A"), QColor("#F16B5A"),
                                         QColor("#9D7BE0"), QColor("#66C47A"), QColor("#F39A4A")};

// Sized in pixels rather than points, so text keeps its proportion to the fixed page whatever the
// screen resolution. The family comes from the application font.
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// Uniform in [low, high] from the generator's raw output, the same on every platform.
int between(std::mt19937& random, int low, int high) {
  // Both ends are included: for 40 to 90 the remainder is taken by 51, giving 0 to 50 to add to
  // 40. The standard fixes the output of mt19937 but not that of its distributions, hence the
  // plain remainder. high must not be below low.
  return low + static_cast<int>(random() % static_cast<std::uint32_t>(high - low + 1));
}

void drawPhone(QPainter& painter, const QRectF& body) {
  painter.save();
  painter.setPen(QPen(kPhone, 5));
  painter.setBrush(Qt::white);
  painter.drawRoundedRect(body, 16, 16);
  painter.setPen(QPen(kPhone, 5, Qt::SolidLine, Qt::RoundCap));
  const double y = body.top() + 12;
  painter.drawLine(QPointF(body.center().x() - 14, y), QPointF(body.center().x() + 14, y));
  painter.restore();
}

// The tip lies exactly on `to`. The two points must differ, because the direction is divided by
// their distance.
void drawArrow(QPainter& painter, QPointF from, QPointF to, bool dashed, double width = 5) {
  painter.save();
  QPen pen(kBlue, width, dashed ? Qt::DashLine : Qt::SolidLine, Qt::FlatCap);
  painter.setPen(pen);
  const QPointF direction = (to - from) / std::hypot(to.x() - from.x(), to.y() - from.y());
  const QPointF normal(-direction.y(), direction.x());
  // The head is as wide as it is long: 22.5 pixels each way for the default width of 5.
  const double head = width * 4.5;
  // The line ends inside the head, short of the tip, so its flat end cannot blunt the point. At
  // width 5 it stops 18 pixels before the tip and overlaps the head by 4.5.
  painter.drawLine(from, to - direction * head * 0.8);
  painter.setPen(Qt::NoPen);
  painter.setBrush(kBlue);
  const QPointF base = to - direction * head;
  painter.drawPolygon(QPolygonF({to, base + normal * head * 0.5, base - normal * head * 0.5}));
  painter.restore();
}

}  // namespace

// rows must be positive, since the height is divided by it.
QImage shelfPicture(QSize size, int rows, std::uint32_t seed) {
  QImage picture(size, QImage::Format_RGB32);
  picture.fill(kShelfBack);
  QPainter painter(&picture);
  painter.setRenderHint(QPainter::Antialiasing);
  std::mt19937 random(seed);
  // Sizes follow the row height, with lower limits that keep boards and gaps visible in small
  // pictures. A 460 x 260 picture with 3 rows gets rows of about 86.7, boards of 6.1 and margins
  // of 5.5 pixels.
  const double rowHeight = static_cast<double>(size.height()) / rows;
  const double board = std::max(4.0, rowHeight * 0.07);
  const double margin = std::max(3.0, size.width() * 0.012);
  for (int row = 0; row < rows; ++row) {
    // The top edge of the row's board, on which the products stand.
    const double floor = (row + 1) * rowHeight - board;
    double x = margin;
    while (x < size.width() - margin) {
      // Width, height and colour are drawn from the generator in this order; changing it changes
      // the shelf for a given seed. Widths scale with the row, so a row of 86.7 pixels has
      // products about 16 to 35 wide, and heights are 55 to 88 percent of the space above the
      // board.
      const double width = between(random, 40, 90) * rowHeight / 220;
      const double height = between(random, 55, 88) * (rowHeight - board) / 100;
      // The last product is cut off at the right margin instead of running past it.
      const QRectF box(x, floor - height, std::min(width, size.width() - margin - x), height);
      painter.setPen(Qt::NoPen);
      painter.setBrush(kProducts[random() % kProducts.size()]);
      painter.drawRoundedRect(box, 2, 2);
      // A label band, so that neighbouring products of one colour still read as two.
      painter.setBrush(QColor(255, 255, 255, 90));
      painter.drawRect(QRectF(box.left(), box.top() + box.height() * 0.35, box.width(), box.height() * 0.18));
      x += width + margin;
    }
    painter.setBrush(kBoard);
    painter.drawRect(QRectF(0, floor, size.width(), board));
  }
  return picture;
}

QImage standAtShelfScene() {
  QImage scene(kPictureWidth, 420, QImage::Format_ARGB32_Premultiplied);
  scene.fill(Qt::transparent);
  QPainter painter(&scene);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage(QPointF(0, 0), shelfPicture({kPictureWidth, 260}, 3, 11));
  // Starts 10 pixels above the lower edge of the shelf picture and is painted after it, so the
  // phone stands in front of the shelf.
  drawPhone(painter, QRectF(kPictureWidth / 2.0 - 46, 250, 92, 160));
  // Points up from beside the phone and ends 8 pixels below the shelf.
  drawArrow(painter, QPointF(kPictureWidth / 2.0 + 80, 400), QPointF(kPictureWidth / 2.0 + 80, 268), true);
  return scene;
}

QImage overlappingShotsScene() {
  QImage scene(kPictureWidth, 400, QImage::Format_ARGB32_Premultiplied);
  scene.fill(Qt::transparent);
  QPainter painter(&scene);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.drawImage(QPointF(0, 0), shelfPicture({kPictureWidth, 260}, 3, 23));
  painter.setBrush(Qt::NoBrush);
  painter.setPen(QPen(kBlue, 5));
  // The two frames are 170 wide and start at 8 and 128, so they share the strip from 128 to 178.
  // The dashed one is the second shot.
  painter.drawRect(QRectF(8, 8, 170, 244));
  painter.setPen(QPen(kBlue, 5, Qt::DashLine));
  painter.drawRect(QRectF(128, 8, 170, 244));
  drawPhone(painter, QRectF(18, 280, 66, 112));
  drawArrow(painter, QPointF(100, 336), QPointF(440, 336), false);
  return scene;
}

QImage framedScreen(const QImage& crop) {
  QImage framed(crop.size(), QImage::Format_ARGB32_Premultiplied);
  framed.fill(Qt::transparent);
  QPainter painter(&framed);
  painter.setRenderHint(QPainter::Antialiasing);
  QPainterPath outline;
  // Moved in by one pixel so that the 2 pixel line, centred on the path, stays inside the image.
  outline.addRoundedRect(QRectF(framed.rect()).adjusted(1, 1, -1, -1), 22, 22);
  painter.setClipPath(outline);
  painter.drawImage(0, 0, crop);
  // The clip is only for the crop; left on, it would cut away the outer half of the frame line.
  painter.setClipping(false);
  painter.setPen(QPen(QColor("#D0D4DC"), 2));
  painter.drawPath(outline);
  return framed;
}

QImage composePage(int number, const QString& title, const QString& caption, const std::vector<QImage>& pictures) {
  QImage page(kPage, QImage::Format_RGB32);
  page.fill(Qt::white);
  QPainter painter(&page);
  painter.setRenderHint(QPainter::Antialiasing);
  painter.setRenderHint(QPainter::SmoothPixmapTransform);

  painter.setPen(Qt::NoPen);
  painter.setBrush(kBlue);
  painter.drawEllipse(QPointF(kPage.width() / 2.0, 110), 38, 38);
  // The wrap width of 76 is the diameter of the badge circle.
  const platform::FittedTitle badge = platform::wrapText(QString::number(number), pixelFont(38, QFont::Bold), 76);
  painter.setPen(Qt::white);
  platform::drawTitle(painter, badge, QPointF((kPage.width() - badge.size.width()) / 2, 110 - badge.size.height() / 2),
                      Qt::AlignHCenter);

  const platform::FittedTitle heading = platform::wrapText(title, pixelFont(40, QFont::Bold), kTextWidth);
  painter.setPen(kTitle);
  platform::drawTitle(painter, heading, QPointF((kPage.width() - heading.size.width()) / 2, 172), Qt::AlignHCenter);

  const platform::FittedTitle text = platform::wrapText(caption, pixelFont(28), kTextWidth);
  // A long caption moves up to keep 40 pixels free below it: one 200 high starts at 760, while one
  // of up to 190 stays at 770.
  const double captionTop = std::min<double>(kCaptionTop, kPage.height() - 40 - text.size.height());

  // The pictures share the room between the title and the caption, an arrow's gap between two.
  const double top = 172 + heading.size.height() + 30;
  const double bottom = captionTop - 30;
  const double gap = pictures.size() > 1 ? 56 : 0;
  double natural = gap;
  double widest = 0;
  for (const QImage& picture : pictures) {
    natural += picture.height();
    widest = std::max<double>(widest, picture.width());
  }
  // The tightest of three limits wins: at most 1.25 times enlarged, no wider than the picture
  // column, no taller than the room. With a heading 50 high and the caption at 770 the room is 252
  // to 740, so a 460 x 420 scene keeps scale 1. Without pictures the divisions by zero are
  // skipped.
  const double scale = pictures.empty() ? 1 : std::min({1.25, kPictureWidth / widest, (bottom - top) / natural});
  // Spare height is split evenly above and below; in that example 68 pixels are left and the scene
  // starts at 286.
  double y = top + std::max(0.0, (bottom - top - natural * scale) / 2);
  for (std::size_t i = 0; i < pictures.size(); ++i) {
    const QSizeF size = QSizeF(pictures[i].size()) * scale;
    painter.drawImage(QRectF(QPointF((kPage.width() - size.width()) / 2, y), size), pictures[i]);
    y += size.height();
    if (i + 1 < pictures.size()) {
      // The gap shrinks with the pictures, but the 8 pixels kept free at each end of the arrow do
      // not.
      drawArrow(painter, QPointF(kPage.width() / 2.0, y + 8), QPointF(kPage.width() / 2.0, y + gap * scale - 8), false, 4);
      y += gap * scale;
    }
  }

  painter.setPen(kCaption);
  platform::drawTitle(painter, text, QPointF((kPage.width() - text.size.width()) / 2, captionTop), Qt::AlignHCenter);
  return page;
}

}  // namespace guide_pages
