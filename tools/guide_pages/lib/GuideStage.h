#pragma once

#include <memory>
#include <string>
#include <vector>

#include <QImage>
#include <QTemporaryDir>

#include "GuidePages.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/devices/MotionSource.h"
#include "platform/devices/ScriptedMotionSource.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/qt/HostWindow.h"

namespace platform {
class Screen;
}

namespace guide_pages {

// A part of a real screen as a page shows it, and the titles of the buttons shown in that part.
struct ScreenCrop {
  QImage image;
  std::vector<std::string> labels;
};

// The capture screens in a phone-sized window (390 x 844, the status bar and home indicator as safe
// area) over a fake camera, each staged in the state a page shows, the camera preview replaced by a
// drawn shelf: the controls, their places, images and labels are the screens' own. Every queue is
// one ManualExecutor stepped here; main thread only, inside a QApplication.
class GuideStage {
 public:
  GuideStage();
  ~GuideStage();
  GuideStage(const GuideStage&) = delete;
  GuideStage& operator=(const GuideStage&) = delete;

  // The crops of `picture` in the current interface language, in the order the page stacks them;
  // none for a drawn picture.
  std::vector<ScreenCrop> crops(Picture picture);

 private:
  // Puts `screen` on the window as the entry controller embeds a capture screen, laid out and shown.
  void embed(const std::shared_ptr<platform::Screen>& screen);
  // Removes the embedded screen.
  void clear();
  void settle();
  // `area` of what the window shows, a drawn shelf in place of each camera preview (or, for a screen
  // whose preview is not made yet, filling `previewArea`).
  ScreenCrop shoot(QRect area, QWidget* previewArea = nullptr);

  std::shared_ptr<platform::ManualExecutor> mainQueue_ = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope_{mainQueue_};
  platform::ScopedQueueProvider providerScope_{std::make_shared<platform::ManualQueueProvider>(mainQueue_)};
  std::shared_ptr<platform::FakeCaptureDevice> camera_;
  platform::ScopedCaptureDeviceDiscovery discovery_;
  std::shared_ptr<platform::ScriptedMotionSource> motion_ = std::make_shared<platform::ScriptedMotionSource>();
  platform::ScopedMotionSource motionScope_{motion_};
  QTemporaryDir folder_;  // the flow screen's caches and settings
  platform::HostWindow window_;
  std::shared_ptr<platform::Screen> root_;
  std::shared_ptr<platform::Screen> embedded_;
};

}  // namespace guide_pages
