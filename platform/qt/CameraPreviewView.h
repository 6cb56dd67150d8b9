#pragma once

#include <atomic>
#include <memory>

#include <QWidget>

#include "platform/devices/CapturePreviewLayer.h"

namespace platform {

// Paints a camera preview layer (the widget-free model) inside its host view, as the phone's
// preview layer sits in a view's layer: at the layer's frame, under the host's other children, its
// background, the newest frame fitted by the layer's gravity and clipped to the frame, and the named
// shapes over it. It repaints on the main queue after every change of the layer, from any thread,
// and hides while the layer has no superlayer. For every screen that shows the camera.
class CameraPreviewView final : public QWidget {
 public:
  // Inserts a view of `layer` as the lowest child of `host` and attaches the layer.
  CameraPreviewView(QWidget& host, std::shared_ptr<CapturePreviewLayer> layer);
  // Detaches from the layer (its change handler is cleared; the layer keeps its superlayer state).
  ~CameraPreviewView() override;

  const std::shared_ptr<CapturePreviewLayer>& layer() const { return layer_; }

 protected:
  void paintEvent(QPaintEvent* event) override;

 private:
  // Shared with the layer's change handler, which may run on the camera's thread: it posts one
  // refresh at a time to the main queue, and nothing once the view is gone.
  struct Refresh {
    std::atomic<bool> pending{false};
    CameraPreviewView* view;  // main thread only
  };
  void refresh();

  std::shared_ptr<CapturePreviewLayer> layer_;
  std::shared_ptr<Refresh> refresh_;
};

}  // namespace platform
