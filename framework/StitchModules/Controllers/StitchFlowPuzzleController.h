#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/qt/Screen.h"

class QListView;

namespace platform {
class ImageView;
class ZoomView;
}  // namespace platform

namespace vantelle {

class ThumbCell;
class ThumbListModel;

// The images tab of the flow review: one large image, zoomable from 1 to 4 times, over a strip
// with the panorama's thumbnail and a row of numbered keyframe thumbnails. A thumbnail shows its
// full-size keyframe in the large view, the panorama's thumbnail the panorama again. It only
// displays: nothing is deleted or reordered here. Main thread only.
class StitchFlowPuzzleController final : public platform::Screen {
 public:
  StitchFlowPuzzleController() = default;

  // Set once, before the view loads: the full-size keyframes, their reduced copies (same order and
  // count) and the panorama.
  void setImages(std::vector<std::string> takeImages, std::vector<std::string> compressedImages,
                 std::string panoramaPath);
  const std::vector<std::string>& takeImages() const { return takeImages_; }
  const std::vector<std::string>& compressedImages() const { return compressedImages_; }
  const std::string& panoramaPath() const { return panoramaPath_; }

  // The keyframe in the large view; none while the panorama is shown.
  std::optional<int> selectedIndexPath() const { return selectedIndexPath_; }

  // Built with the view.
  platform::ZoomView* scrollView() const { return scrollView_; }
  platform::ImageView* mainImageView() const { return mainImageView_; }
  platform::ImageView* mosaicPreview() const { return mosaicPreview_; }
  // The panorama thumbnail's border, a view over the thumbnail.
  QWidget* mosaicBorder() const { return mosaicBorder_; }
  QListView* collectionView() const { return collectionView_; }

  // Shows keyframe `item` in full at zoom 1 and borders its thumbnail; nothing when it is shown.
  void didSelectItemAt(int item);
  // Shows the panorama at zoom 1 and borders its thumbnail.
  void mosaicPreviewTapped();

 protected:
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  void setupUI();
  void setPanoramaBorder(bool bordered);

  std::optional<int> selectedIndexPath_;
  std::vector<std::string> takeImages_;
  std::vector<std::string> compressedImages_;
  std::string panoramaPath_;

  platform::ZoomView* scrollView_ = nullptr;
  platform::ImageView* mainImageView_ = nullptr;
  QWidget* strip_ = nullptr;
  platform::ImageView* mosaicPreview_ = nullptr;
  QWidget* mosaicBorder_ = nullptr;
  QWidget* separator_ = nullptr;
  QListView* collectionView_ = nullptr;
  ThumbListModel* thumbs_ = nullptr;
  ThumbCell* cells_ = nullptr;
  int dragStart_ = 0;     // the row's scroll position when the drag began
  bool dragged_ = false;  // the row was dragged since the last press
};

}  // namespace vantelle
