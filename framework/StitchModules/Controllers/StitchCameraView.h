#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>

#include <opencv2/core/mat.hpp>

namespace vantelle {

// One alert of the photo-series screen; it goes through the alert gate at normal priority.
struct PhotoSeriesAlert {
  struct Button {
    std::string title;             // localized
    bool isBlue = false;           // "#3095FF"; otherwise the platform's dark text colour
    std::function<void()> action;  // what the button does besides closing the alert; may be empty
  };
  std::optional<std::string> title;  // none: no title
  std::string message;
  std::optional<Button> left;
  std::optional<Button> right;
};

// What the photo-series screen's model asks of its widgets. Main thread only.
class StitchCameraView {
 public:
  virtual ~StitchCameraView() = default;

  // The hint labels, the command buttons, the hint box or the countdown changed.
  virtual void modelChanged() = 0;
  // The preview strip's image changed (empty: the strip is emptied).
  virtual void previewStripChanged() = 0;
  // Flies `image` from the whole view into the preview strip over 0.5 s, then calls `completion`.
  virtual void takePhotoAnimation(const cv::Mat& image, std::function<void()> completion) = 0;
  virtual void showAlert(PhotoSeriesAlert alert) = 0;
  // The platform's alert at the end of the host's countdown: `title`, no message, one action.
  virtual void showCountdownEnd(std::string title, std::string actionTitle, std::function<void()> action) = 0;
  // Lays the framing mask of `maskStyle` (3 price tag, 4 point of purchase) over the preview.
  virtual void showFramingMask(std::int64_t maskStyle) = 0;
  // Shows `image` (BGR) full screen.
  virtual void showPanorama(const cv::Mat& image) = 0;
  // The tilt guide: the phone is outside its window at `pitch` and `yaw` (radians), or back inside.
  virtual void showTilt(double pitch, double yaw, bool isStable) = 0;
  virtual void angleAdapted() = 0;
  virtual bool isTiltGuideHidden() const = 0;
};

}  // namespace vantelle
