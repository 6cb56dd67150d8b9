/*
 * Supplies and draws a row of numbered thumbnails. The model reads a picture when a view first
 * asks for it, reduces it if it is larger than needed and keeps it for later requests. The
 * delegate asks the model by role for picture, number and selection, and paints them into a
 * rounded cell at the left of the item. A changed selection is announced for the whole list, which
 * makes the views paint again.
 */
#include "StitchModules/Controllers/ThumbCell.h"

#include <QPainter>
#include <QPainterPath>

#include "View/FileImage.h"
#include "View/Fonts.h"
#include "View/ViewExtensions.h"
#include "platform/qt/ImageView.h"

namespace vantelle {
namespace {

constexpr double kCornerRadius = 5;
constexpr double kLabelSide = 20;
constexpr double kLabelRadius = 10;
constexpr double kBorderWidth = 2;
// Pictures are kept at twice the cell's size: sharp on a 2x screen, small in memory.
constexpr int kPictureScale = 2;

}  // namespace

// pictures_ takes its size from the member, as the parameter has been moved from by then; this
// relies on compressedImages_ being declared before pictures_.
ThumbListModel::ThumbListModel(std::vector<std::string> compressedImages, QObject* parent)
    : QAbstractListModel(parent),
      compressedImages_(std::move(compressedImages)),
      pictures_(compressedImages_.size()) {}

int ThumbListModel::rowCount(const QModelIndex& parent) const {
  return parent.isValid() ? 0 : static_cast<int>(compressedImages_.size());
}

QVariant ThumbListModel::data(const QModelIndex& index, int role) const {
  if (!index.isValid() || index.row() >= rowCount()) return {};
  const auto row = static_cast<std::size_t>(index.row());
  switch (role) {
    case Qt::DecorationRole:
      // An empty optional means not read yet. Whatever the read gives is stored, a null image too,
      // so each row is read once.
      if (!pictures_[row]) {
        QImage picture = imageFromFile(compressedImages_[row]);
        const QSize cover(ThumbCell::kCellWidth * kPictureScale, ThumbCell::kCellHeight * kPictureScale);
        // Reduces only when both sides are larger, so nothing is enlarged. The result still covers
        // 112 x 192: a 1080 x 1920 picture becomes 112 x 199.
        if (picture.width() > cover.width() && picture.height() > cover.height()) {
          picture = picture.scaled(cover, Qt::KeepAspectRatioByExpanding, Qt::SmoothTransformation);
        }
        pictures_[row] = std::move(picture);
      }
      return *pictures_[row];
    case Qt::DisplayRole:
      return index.row() + 1;
    case isSelectRole:
      return selectedRow_ == index.row();
    default:
      return {};
  }
}

void ThumbListModel::setSelectedRow(std::optional<int> row) {
  selectedRow_ = row;
  // The range takes in the old row as well as the new one, so the old border goes away; an empty
  // list has no valid index to announce.
  if (rowCount() > 0) emit dataChanged(this->index(0), this->index(rowCount() - 1));
}

QRectF ThumbCell::cellRect(const QRect& itemRect) {
  return {QPointF(itemRect.topLeft()), QSizeF(kCellWidth, kCellHeight)};
}

QRectF ThumbCell::numberLabelRect(QSizeF cellSize) {
  // In a 56 wide cell the tab spans x 36 to 56 and y 0 to 20.
  return {cellSize.width() - kLabelSide, 0, kLabelSide, kLabelSide};
}

QSize ThumbCell::sizeHint(const QStyleOptionViewItem&, const QModelIndex&) const {
  return {kCellWidth + kSpacing, kCellHeight};
}

void ThumbCell::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const {
  const QRectF cell = cellRect(option.rect);
  painter->save();
  painter->setRenderHint(QPainter::Antialiasing);
  painter->setRenderHint(QPainter::SmoothPixmapTransform);
  QPainterPath rounded;
  rounded.addRoundedRect(cell, kCornerRadius, kCornerRadius);
  painter->setClipPath(rounded);
  const QImage picture = index.data(Qt::DecorationRole).value<QImage>();
  if (!picture.isNull()) {
    painter->drawImage(platform::contentRect(QSizeF(picture.size()), cell, platform::ContentMode::aspectFill), picture);
  }
  const QRectF label = numberLabelRect(cell.size()).translated(cell.topLeft());
  painter->fillPath(roundedRectPath(label, RectCorner::bottomLeft, kLabelRadius), QColor(0, 0, 0, 179));
  painter->setPen(Qt::white);
  painter->setFont(systemFont(10));
  painter->drawText(label, Qt::AlignCenter, index.data(Qt::DisplayRole).toString());
  painter->setClipping(false);
  if (index.data(ThumbListModel::isSelectRole).toBool()) {
    // Inside the cell, as a layer's border.
    painter->setPen(QPen(Qt::white, kBorderWidth));
    painter->setBrush(Qt::NoBrush);
    // A pen is centred on its path, so moving the path in by 1 keeps the 2 wide stroke inside the
    // cell, and radius 4 there gives 5 at the outer edge.
    const double half = kBorderWidth / 2;
    painter->drawRoundedRect(cell.adjusted(half, half, -half, -half), kCornerRadius - half, kCornerRadius - half);
  }
  painter->restore();
}

}  // namespace vantelle
