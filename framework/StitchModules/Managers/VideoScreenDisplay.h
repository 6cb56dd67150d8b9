#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "platform/devices/DeviceMotion.h"

namespace vantelle {

// What the video screen's controls show: which are visible and the start button's state.
struct VideoControls {
  bool startButtonVisible = true;
  bool startButtonEnabled = true;
  std::string startButtonImage = "record";  // "record", or "disable" while the tilt check fails
  bool guideDrawVisible = false;
  bool guideTakeVisible = true;
  bool stopSwitchVisible = false;
  int takeCount = 0;                        // shown in the stop switch
  bool undoButtonVisible = true;
  bool finishButtonVisible = false;
  std::optional<int> countdown;             // seconds the countdown shows; none: hidden

  friend bool operator==(const VideoControls&, const VideoControls&) = default;
};

// The colour of an alert button's title.
enum class AlertTitleColor {
  dark,  // the platform's dark text
  blue,  // "#3095FF"
};

// One button of a video-screen alert: a localized title and what it does besides closing the alert.
struct VideoAlertButton {
  std::string title;
  AlertTitleColor color = AlertTitleColor::blue;
  std::function<void()> action;  // may be empty
};

// A custom alert without title, shown through the alert gate at normal priority.
struct VideoAlert {
  std::string message;
  std::optional<VideoAlertButton> left;
  std::optional<VideoAlertButton> right;
};

// Where the video screen's behaviour (VideoScreenModel) shows itself: the views of the screen, or a
// test's record of them. Main thread only.
class VideoScreenDisplay {
 public:
  virtual ~VideoScreenDisplay() = default;

  virtual void controlsChanged(const VideoControls& controls) = 0;
  // The start check of one motion sample, with its hint: true when the phone is upright enough.
  virtual bool sensorChecked(const platform::DeviceMotion& motion, float allowYaw, float allowPitch) = 0;
  // The tracking status of the newest tracked frame, for the guide drawing.
  virtual void updateDrawData(std::vector<float> status) = 0;
  // A hint text at `level`.
  virtual void hintGuideMessage(const std::string& message, int level) = 0;
  // The hint for engine code `code`.
  virtual void callbackSDKError(int code) = 0;
  // The task's panorama preview (BGR) in the thumbnail and the enlarged view; empty clears both.
  virtual void showPanorama(const cv::Mat& image) = 0;
  virtual void showAlert(VideoAlert alert) = 0;
  // The platform's alert titled `title` with one action `actionTitle` that runs `action`.
  virtual void showPlatformAlert(std::string title, std::string actionTitle, std::function<void()> action) = 0;
};

}  // namespace vantelle
