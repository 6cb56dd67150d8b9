#pragma once

#include <string>

#include "Model/LocationInfo.h"
#include "platform/devices/CaptureDevice.h"

namespace vantelle {

// The few values the whole process shares: written by the screens and the cameras, read by image
// files and crash capture. Each is safe to read while another thread writes it; the numbers are
// lock-free atomics, so a signal handler may read them too.
class Constants {
 public:
  Constants() = delete;

  // The status bar's height in points; 0 until a view has measured it.
  static double statusBarHeight();
  // Records the status bar's height.
  static void setStatusBarHeight(double points);

  // The camera's zoom ratio in use; 1.0 at start.
  static float zoomRatio();
  // Records the zoom ratio in use.
  static void setZoomRatio(float ratio);

  // The active capture size as width, "x", height; "0x0" at start.
  static std::string activeResolution();
  // The active capture size as numbers (async-signal-safe).
  static platform::VideoDimensions activeResolutionDimensions();
  // Records the active capture size.
  static void setActiveResolution(platform::VideoDimensions size);

  // The main screen's width and height in points; 390 x 844 until the interface layer records the real ones.
  static double mainWidth();
  static double mainHeight();
  // Records the main screen's size in points; the Qt layer does so once at start, before any screen opens.
  static void setMainScreenSize(double width, double height);

  // The last location result; the "no fix" record at start.
  static LocationInfo locationInfo();
  // Records a location result.
  static void setLocationInfo(LocationInfo info);
};

}  // namespace vantelle
