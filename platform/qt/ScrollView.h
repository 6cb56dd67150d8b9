#pragma once

#include <functional>

#include <QPointF>
#include <QPointer>
#include <QSizeF>
#include <QWidget>

#include "platform/qt/Animation.h"
#include "platform/qt/Gestures.h"

namespace platform {

// A scroll view as on the phone: content laid out in contentView() (children placed by frame),
// a content size, and an offset that dragging moves. Without bouncing the offset stays within the
// content; with paging a drag ends on a whole page (one view width or height).
class ScrollView : public QWidget {
 public:
  explicit ScrollView(QWidget* parent = nullptr);

  // The content's parent view; it spans the content size and at least the view's own size.
  QWidget* contentView() const { return content_; }

  QSizeF contentSize() const { return contentSize_; }
  void setContentSize(QSizeF size);

  // The content point shown at the view's top-left corner. Code may set any offset; dragging
  // keeps within the content unless the view bounces.
  QPointF contentOffset() const { return offset_; }
  void setContentOffset(QPointF offset, bool animated = false);

  bool isPagingEnabled() const { return paging_; }
  void setPagingEnabled(bool paging) { paging_ = paging; }
  bool isScrollEnabled() const { return scrollEnabled_; }
  void setScrollEnabled(bool enabled) { scrollEnabled_ = enabled; }
  bool bounces() const { return bounces_; }
  void setBounces(bool bounces) { bounces_ = bounces; }

  // Called after every change of the content offset (the phone's scrollViewDidScroll).
  void setDidScroll(std::function<void()> handler) { didScroll_ = std::move(handler); }

 protected:
  void resizeEvent(QResizeEvent* event) override;
  // The largest offset that keeps the content in view (0 where the content is smaller).
  QPointF maximumOffset() const;
  QPointF clampedOffset(QPointF offset) const;
  void layoutContent();

 private:
  void drag(GesturePhase phase, QPointF translation);
  QPointF pageTarget(QPointF translation) const;

  QWidget* content_;
  QSizeF contentSize_;
  QPointF offset_;
  QPointF dragStart_;  // the offset when the drag began
  bool paging_ = false;
  bool scrollEnabled_ = true;
  bool bounces_ = true;
  QPointer<ViewAnimation> scrolling_;
  std::function<void()> didScroll_;
};

// A scroll view that zooms one view inside its content: the zoom view's size and the content size
// follow the zoom scale, which stays within the minimum and maximum; pinching (or Ctrl+wheel)
// zooms about the pinch centre.
class ZoomView : public ScrollView {
 public:
  explicit ZoomView(QWidget* parent = nullptr);

  // Zooms `view` (a view inside contentView()) whose size at scale 1 is `size`; resets the scale to 1.
  void setZoomView(QWidget* view, QSizeF size);
  QWidget* zoomView() const { return zoomView_; }

  double zoomScale() const { return zoomScale_; }
  // Clamps `scale` to the limits; the zoom view keeps its origin, the content takes its size.
  void setZoomScale(double scale);

  double minimumZoomScale() const { return minimumZoomScale_; }
  double maximumZoomScale() const { return maximumZoomScale_; }
  void setZoomLimits(double minimum, double maximum);

  // Called after every change of the zoom scale (the phone's scrollViewDidZoom).
  void setDidZoom(std::function<void()> handler) { didZoom_ = std::move(handler); }

 private:
  void zoom(double scale, QPointF centre);

  QPointer<QWidget> zoomView_;
  QSizeF zoomBaseSize_;
  double zoomScale_ = 1;
  double minimumZoomScale_ = 1;
  double maximumZoomScale_ = 1;
  std::function<void()> didZoom_;
};

}  // namespace platform
