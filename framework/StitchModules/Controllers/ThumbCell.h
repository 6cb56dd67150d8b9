#pragma once

#include <optional>
#include <string>
#include <vector>

#include <QAbstractListModel>
#include <QImage>
#include <QRectF>
#include <QStyledItemDelegate>

namespace vantelle {

// The keyframes of the thumbnail row: one item per reduced copy, its picture read from that copy
// on first use (never from the full-size keyframe), its number (1 for the first) and whether it
// is the selected item.
class ThumbListModel final : public QAbstractListModel {
 public:
  // Whether the item is the selected one (a bool).
  static constexpr int isSelectRole = Qt::UserRole + 1;

  explicit ThumbListModel(std::vector<std::string> compressedImages, QObject* parent = nullptr);

  int rowCount(const QModelIndex& parent = QModelIndex()) const override;
  // DecorationRole: the picture (QImage), DisplayRole: the number, isSelectRole.
  QVariant data(const QModelIndex& index, int role) const override;

  // Selects item `row`, or none; every item is drawn again.
  void setSelectedRow(std::optional<int> row);

 private:
  std::vector<std::string> compressedImages_;
  mutable std::vector<std::optional<QImage>> pictures_;  // read on first use
  std::optional<int> selectedRow_;
};

// Paints the cells of the thumbnail row: the picture filling a 56 x 96 pt cell with corners
// rounded 5 pt, the number on a dark tab in the top-right corner (20 x 20 pt, its bottom-left
// corner rounded 10 pt), and a white 2 pt border on the selected cell. Items are 8 pt apart.
class ThumbCell final : public QStyledItemDelegate {
 public:
  static constexpr int kCellWidth = 56;
  static constexpr int kCellHeight = 96;
  static constexpr int kSpacing = 8;

  using QStyledItemDelegate::QStyledItemDelegate;

  // The cell inside the item's rectangle: its left part, the spacing to the next item after it.
  static QRectF cellRect(const QRect& itemRect);
  // The number's tab in cell coordinates.
  static QRectF numberLabelRect(QSizeF cellSize);

  QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override;
  void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;
};

}  // namespace vantelle
