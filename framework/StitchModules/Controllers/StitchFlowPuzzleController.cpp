/*
 * Shows one large zoomable picture and, in a strip below it, the thumbnails that choose it. The
 * image paths must be set before the view loads, because setupUI fills the strip from them. A tap
 * on the panorama's thumbnail or on a row item replaces the large picture, returns the zoom to 1
 * and moves the border. An empty selectedIndexPath_ stands for the panorama; otherwise its value
 * is the row in both the thumbnail list and the full-size list.
 */
#include "StitchModules/Controllers/StitchFlowPuzzleController.h"

#include <algorithm>
#include <cmath>

#include <QListView>
#include <QScrollBar>

#include "StitchModules/Controllers/ThumbCell.h"
#include "View/FileImage.h"
#include "platform/qt/Gestures.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ScrollView.h"

namespace vantelle {
namespace {

constexpr int kTopMargin = 20;        // above the large view
constexpr int kStripGap = 8;          // between the large view and the strip, and under the strip
constexpr int kStripHeight = 96;
constexpr int kStripInset = 12;       // the strip's content from its sides, and between its parts
constexpr int kMosaicWidth = 82;
constexpr double kMosaicCorner = 5;
constexpr int kSeparatorOffset = 5;   // the separator's centre right of the panorama's thumbnail
constexpr double kMinimumZoom = 1.0;
constexpr double kMaximumZoom = 4.0;

}  // namespace

// Only stores the paths. Called after loading, it would change what later taps open but not the
// pictures already displayed.
void StitchFlowPuzzleController::setImages(std::vector<std::string> takeImages,
                                           std::vector<std::string> compressedImages, std::string panoramaPath) {
  takeImages_ = std::move(takeImages);
  compressedImages_ = std::move(compressedImages);
  panoramaPath_ = std::move(panoramaPath);
}

void StitchFlowPuzzleController::viewDidLoad() {
  setupUI();
  if (!panoramaPath_.empty()) mainImageView_->setImage(imageFromFile(panoramaPath_));
}

void StitchFlowPuzzleController::setupUI() {
  QWidget& root = *view();
  platform::Layer::of(root).setBackgroundColor(QColor(Qt::black));

  scrollView_ = new platform::ZoomView(&root);
  scrollView_->setZoomLimits(kMinimumZoom, kMaximumZoom);
  scrollView_->setBounces(true);
  mainImageView_ = new platform::ImageView(scrollView_->contentView());
  mainImageView_->setContentMode(platform::ContentMode::aspectFit);

  strip_ = new QWidget(&root);
  mosaicPreview_ = new platform::ImageView(strip_);
  // Stretches the panorama to the thumbnail's fixed 82 by 96 without keeping its proportions,
  // while the large view fits it whole.
  mosaicPreview_->setContentMode(platform::ContentMode::scaleToFill);
  mosaicPreview_->setImage(imageFromFile(panoramaPath_));
  auto& mosaicLayer = platform::Layer::of(*mosaicPreview_);
  mosaicLayer.setCornerRadius(kMosaicCorner);
  mosaicLayer.setMasksToBounds(true);
  // A widget's layer paints under its content, while a border lies above the picture: it gets a
  // view of its own over the thumbnail.
  mosaicBorder_ = new QWidget(mosaicPreview_);
  // Lets presses through to the thumbnail below, whose recognizer handles the tap.
  mosaicBorder_->setAttribute(Qt::WA_TransparentForMouseEvents);
  platform::Layer::of(*mosaicBorder_).setCornerRadius(kMosaicCorner);
  // Matches the initial state, in which no keyframe is selected and the large view is meant for
  // the panorama.
  setPanoramaBorder(true);
  new platform::TapRecognizer(*mosaicPreview_, [this](QPointF) { mosaicPreviewTapped(); });

  separator_ = new QWidget(strip_);
  platform::Layer::of(*separator_).setBackgroundColor(QColor(255, 255, 255, 179));

  collectionView_ = new QListView(strip_);
  collectionView_->setFlow(QListView::LeftToRight);
  collectionView_->setWrapping(false);
  // Lets Qt measure one item and reuse its size, which holds only while all cells are equally
  // large.
  collectionView_->setUniformItemSizes(true);
  collectionView_->setFrameShape(QFrame::NoFrame);
  collectionView_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  collectionView_->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // Makes the scroll bar count pixels, which the drag handler below relies on when it subtracts a
  // translation from the bar's value.
  collectionView_->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
  // Qt's own selection stays off; the chosen thumbnail is marked through setSelectedRow on the
  // list model.
  collectionView_->setSelectionMode(QAbstractItemView::NoSelection);
  collectionView_->setFocusPolicy(Qt::NoFocus);
  collectionView_->setStyleSheet("QListView { background: black; }");
  thumbs_ = new ThumbListModel(compressedImages_, collectionView_);
  cells_ = new ThumbCell(collectionView_);
  collectionView_->setModel(thumbs_);
  collectionView_->setItemDelegate(cells_);
  // Dragging scrolls the row, as a finger does; a drag selects nothing.
  new platform::PanRecognizer(*collectionView_->viewport(),
                              [this](platform::GesturePhase phase, QPointF translation, QPointF) {
                                QScrollBar& bar = *collectionView_->horizontalScrollBar();
                                if (phase == platform::GesturePhase::began) {
                                  dragStart_ = bar.value();
                                  dragged_ = true;
                                }
                                // Computed from the position at the start, so rounding does not
                                // add up over a drag. From 120, a move of 50 to the left gives
                                // 170; a move of 200 to the right gives -80, which the scroll bar
                                // limits to its minimum.
                                bar.setValue(dragStart_ - static_cast<int>(std::lround(translation.x())));
                              });
  // A press clears the flag and a drag sets it, so the click that can follow the release selects
  // an item only if the row was not dragged in between.
  QObject::connect(collectionView_, &QListView::pressed, this, [this] { dragged_ = false; });
  QObject::connect(collectionView_, &QListView::clicked, this, [this](const QModelIndex& index) {
    if (!dragged_) didSelectItemAt(index.row());
  });
}

void StitchFlowPuzzleController::viewDidLayoutSubviews() {
  if (!scrollView_) return;
  const QWidget& root = *view();
  const int width = root.width();
  // A height of 700 leaves 700 - 20 - 8 - 96 - 8 = 568 for the large view; the strip then starts
  // at 596 and ends 8 above the bottom.
  const int zoomHeight = std::max(0, root.height() - kTopMargin - kStripGap - kStripHeight - kStripGap);
  // Runs only when the frame changes. Setting the zoom view and the offset again on each layout
  // pass would lose the user's zoom and scroll position.
  if (scrollView_->geometry() != QRect(0, kTopMargin, width, zoomHeight)) {
    scrollView_->setGeometry(0, kTopMargin, width, zoomHeight);
    // At zoom 1 the large image fills the scroll view.
    const QSizeF size(scrollView_->size());
    mainImageView_->setGeometry(0, 0, scrollView_->width(), scrollView_->height());
    scrollView_->setZoomView(mainImageView_, size);
    scrollView_->setContentSize(size);
    scrollView_->setContentOffset(QPointF());
  }
  strip_->setGeometry(0, kTopMargin + zoomHeight + kStripGap, width, kStripHeight);
  mosaicPreview_->setGeometry(kStripInset, 0, kMosaicWidth, kStripHeight);
  mosaicBorder_->setGeometry(mosaicPreview_->rect());
  const int mosaicRight = kStripInset + kMosaicWidth;
  separator_->setGeometry(mosaicRight + kSeparatorOffset, (kStripHeight - 12) / 2, 1, 12);
  // The thumbnail ends at 12 + 82 = 94, so the separator stands at 99 and the row starts at 106. A
  // 390 wide view leaves the row 390 - 106 - 12 = 272.
  const int rowLeft = mosaicRight + kStripInset;
  collectionView_->setGeometry(rowLeft, 0, std::max(0, width - rowLeft - kStripInset), kStripHeight);
}

void StitchFlowPuzzleController::didSelectItemAt(int item) {
  // Loads the view if needed, so the widgets used below exist even when this is called before the
  // tab was shown.
  view();
  // An empty selection equals no number, so any valid item passes after the panorama. Choosing the
  // item already shown returns early and leaves its zoom alone.
  if (item < 0 || item >= static_cast<int>(takeImages_.size()) || selectedIndexPath_ == item) return;
  selectedIndexPath_ = item;
  mainImageView_->setImage(imageFromFile(takeImages_[static_cast<std::size_t>(item)]));
  setPanoramaBorder(false);
  scrollView_->setZoomScale(1.0);
  thumbs_->setSelectedRow(item);
}

// Has no early return, unlike didSelectItemAt: tapping while the panorama is shown reloads it and
// sets the zoom back to 1.
void StitchFlowPuzzleController::mosaicPreviewTapped() {
  view();
  mainImageView_->setImage(imageFromFile(panoramaPath_));
  scrollView_->setZoomScale(1.0);
  selectedIndexPath_.reset();
  setPanoramaBorder(true);
  thumbs_->setSelectedRow(std::nullopt);
}

void StitchFlowPuzzleController::setPanoramaBorder(bool bordered) {
  auto& layer = platform::Layer::of(*mosaicBorder_);
  layer.setBorderWidth(bordered ? 2 : 0);
  layer.setBorderColor(bordered ? QColor(Qt::white) : QColor(Qt::transparent));
}

}  // namespace vantelle
