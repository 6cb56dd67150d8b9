#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "platform/devices/CaptureDevice.h"
#include "platform/media/SampleBuffer.h"

namespace platform {

class CaptureSession;

// How a preview fits the camera's picture into its frame.
enum class VideoGravity {
  resize,            // stretched to the frame
  resizeAspect,      // whole picture, centred, bars on two sides
  resizeAspectFill,  // fills the frame, centred, the overflow cut off
};

// A colour with components from 0 to 1.
struct LayerColor {
  double red = 0;
  double green = 0;
  double blue = 0;
  double alpha = 1;

  friend bool operator==(const LayerColor&, const LayerColor&) = default;
};

// A shape drawn over the preview, found again by its name.
struct PreviewSublayer {
  enum class Shape { ellipse, rectangle };

  std::string name;                       // e.g. "AIPOINT"; empty for none
  Shape shape = Shape::rectangle;
  cv::Rect2d rect;                        // in layer coordinates (points, origin at the layer's top left)
  std::optional<LayerColor> fillColor;    // none: not filled
  std::optional<LayerColor> strokeColor;  // none: no outline
  double lineWidth = 1;                   // outline width in points
};

// The live camera preview without any widget: where it sits, how the picture fits, the shapes over
// it and the session's newest frame. A view paints it (platform/qt); the capture code decides. Layout
// is set on the main thread; frames arrive on the camera's thread; every read is safe from any thread.
class CapturePreviewLayer : public std::enable_shared_from_this<CapturePreviewLayer> {
 public:
  static std::shared_ptr<CapturePreviewLayer> make();

  cv::Rect2d frame() const;  // in the superlayer's points
  void setFrame(cv::Rect2d frame);
  VideoGravity videoGravity() const;
  void setVideoGravity(VideoGravity gravity);
  LayerColor backgroundColor() const;
  void setBackgroundColor(LayerColor color);
  // How the preview shows the picture; portrait, as the screens stand.
  VideoOrientation orientation() const;
  void setOrientation(VideoOrientation orientation);

  // The session whose frames the layer shows; none at first.
  std::shared_ptr<CaptureSession> session() const;
  void setSession(std::shared_ptr<CaptureSession> session);

  // The shapes over the picture, bottom first.
  std::vector<PreviewSublayer> sublayers() const;
  void setSublayers(std::vector<PreviewSublayer> sublayers);
  void addSublayer(PreviewSublayer sublayer);  // on top

  // Whether a view shows the layer: a view that inserts it attaches it, removeFromSuperlayer ends that.
  bool hasSuperlayer() const;
  void attachToSuperlayer();
  void removeFromSuperlayer();

  // The layer point that shows the camera point of interest `devicePoint` ((0, 0) top left to (1, 1)
  // bottom right of the sensor's landscape picture), by the layer's orientation and gravity. Without
  // a session camera the picture is taken to have the frame's own shape.
  cv::Point2d layerPointConverted(cv::Point2d devicePoint) const;

  // The session's newest frame and the orientation it stands in; none before the first.
  struct ShownFrame {
    SampleBuffer buffer;
    VideoOrientation orientation = VideoOrientation::landscapeRight;
  };
  std::optional<ShownFrame> currentFrame() const;
  // The newest frame turned to the layer's orientation, as 8-bit BGRA (CV_8UC4); empty before the first.
  cv::Mat currentImage() const;
  // Records a frame of the session; called by the session on the camera's thread.
  void enqueue(const SampleBuffer& frame, VideoOrientation orientation);

  // Called, on the thread that made the change, after anything a painter shows has changed.
  void setChangeHandler(std::function<void()> handler);

 private:
  CapturePreviewLayer() = default;
  void changed();

  mutable std::mutex mutex_;  // guards everything below
  cv::Rect2d frame_;
  VideoGravity gravity_ = VideoGravity::resizeAspect;
  LayerColor background_{0, 0, 0, 0};
  VideoOrientation orientation_ = VideoOrientation::portrait;
  std::shared_ptr<CaptureSession> session_;
  std::vector<PreviewSublayer> sublayers_;
  bool hasSuperlayer_ = false;
  std::optional<ShownFrame> shown_;
  std::shared_ptr<const std::function<void()>> onChange_;
};

}  // namespace platform
