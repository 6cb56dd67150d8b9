// The video screen itself in a phone-sized window, over a fake camera and a fake engine: each state
// it shows, with a screenshot per state.
#include <QLabel>
#include <gtest/gtest.h>

#include "StitchModules/Controllers/StitchVideoViewController.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/GuideDraw.h"
#include "StitchModules/Views/GuideTake.h"
#include "StitchModules/Views/StopCustomSwitch.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/NotificationNames.h"
#include "View/AlertManager.h"
#include "View/CustomAlertHelper.h"
#include "View/ScreenMetrics.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/devices/ScriptedMotionSource.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/qt/Button.h"
#include "platform/qt/TextView.h"
#include "video_screen/FakeVideoEngine.h"
#include "video_screen/VideoScreenTest.h"
#include "widget_support/WidgetTest.h"

namespace vantelle::test {
namespace {

using namespace std::chrono_literals;
using widget_test::saveScreenshot;

class StitchVideoScreen : public widget_test::WidgetTest {
 protected:
  StitchVideoScreen() {
    recordHostMetrics(window);
    LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English);
    AlertManager::shared().reset();
    camera->setColor(120, 110, 95);
    screen->settings().stitchingMinCount = 3;
    VideoScreenCallbacks callbacks;
    callbacks.changeTakeModeCallBack = [this](bool change) { modeChanges.push_back(change); };
    screen->setCallbacks(std::move(callbacks));
    window.setRootScreen(screen);
    screen->initViewController();
    widget_test::settle();
    camera->deliverFrame({0, 30});
    widget_test::settle();
  }
  ~StitchVideoScreen() override {
    CustomAlertHelper::dismissCurrent();
    AlertManager::shared().reset();
    window.setRootScreen(nullptr);
    widget_test::settle();
  }

  // Starts a task and lets the engine take `count` photos.
  void takePhotos(int count) {
    screen->didStartTakePhoto();
    for (int i = 0; i < count; ++i) {
      engine->queueStatuses({trackedStatus(0, true, 1)});
      deliverFrames(3);
    }
  }
  void deliverFrames(int count) {
    for (int i = 0; i < count; ++i) {
      camera->deliverFrame({++frame, 30});
      widget_test::settle();
    }
  }

  platform::ScopedQueueProvider queues{std::make_shared<platform::ManualQueueProvider>(mainQueue)};
  std::shared_ptr<platform::FakeCaptureDevice> camera = hdCamera();
  platform::ScopedCaptureDeviceDiscovery discovery{std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{camera})};
  std::shared_ptr<platform::ScriptedMotionSource> motion = std::make_shared<platform::ScriptedMotionSource>();
  platform::ScopedMotionSource motionScope{motion};
  std::shared_ptr<FakeVideoEngine> engine = std::make_shared<FakeVideoEngine>();
  std::shared_ptr<StitchVideoViewController> screen = platform::makeScreen<StitchVideoViewController>(engine);
  std::vector<bool> modeChanges;
  std::int64_t frame = 0;
};

TEST_F(StitchVideoScreen, ShowsEachStateOfATask) {
  QWidget& root = *screen->view();
  ASSERT_TRUE(screen->model().session());
  EXPECT_TRUE(screen->btnStartTake()->isVisible());
  EXPECT_FALSE(screen->guideDraw()->isVisible());
  EXPECT_FALSE(screen->stopSwitch()->isVisible());
  EXPECT_FALSE(screen->finishButton()->isVisible());
  EXPECT_EQ(QRectF(screen->btnStartTake()->geometry()).center(), QPointF(195, 844 - 80));
  EXPECT_EQ(screen->btnBack()->geometry(), QRect(0, 47 + 15, 28, 35));
  EXPECT_TRUE(screen->btnBack()->isVisible());
  EXPECT_TRUE(screen->btnOpera()->isVisible());

  platform::DeviceMotion tilted;
  tilted.gravity = {0.9, -0.3, -0.3};
  motion->setMotion(tilted);
  mainQueue->advance(100ms);
  widget_test::settle();
  EXPECT_FALSE(screen->btnStartTake()->isEnabled());
  saveScreenshot(root, "tilted_start_disabled");

  motion->setMotion({});
  mainQueue->advance(3s);
  EXPECT_TRUE(screen->btnStartTake()->isEnabled());
  screen->didStartTakePhoto();
  engine->queueStatuses({trackedStatus(0, false, 0.6f)});
  deliverFrames(3);
  EXPECT_TRUE(screen->guideDraw()->isVisible());
  EXPECT_EQ(screen->guideDraw()->drawData(), trackedStatus(0, false, 0.6f));
  saveScreenshot(root, "guide_ring_holding_still");

  engine->queueStatuses({trackedStatus(0, true, 1), trackedStatus(0, true, 1)});
  deliverFrames(6);
  EXPECT_TRUE(screen->stopSwitch()->isVisible());
  EXPECT_FALSE(screen->btnStartTake()->isVisible());
  EXPECT_EQ(screen->stopSwitch()->totalCount(), 2);
  saveScreenshot(root, "two_photos_stop_switch");

  screen->stopSwitch()->stateChanges();
  widget_test::settle();
  ASSERT_NE(CustomAlertHelper::currentMask(), nullptr) << "below the minimum of 3";
  saveScreenshot(root, "below_minimum_alert");
  CustomAlertHelper::dismissCurrent();
  AlertManager::shared().reset();

  engine->queueStatuses({trackedStatus(0, true, 1)});
  deliverFrames(3);
  screen->stopSwitch()->stateChanges();
  widget_test::settle();
  EXPECT_FALSE(screen->stopSwitch()->isVisible());
  EXPECT_TRUE(screen->finishButton()->isVisible());
  EXPECT_FALSE(screen->undoButton()->isVisible());
  EXPECT_FALSE(screen->guideDraw()->isVisible());
  saveScreenshot(root, "stopped_finish");
}

TEST_F(StitchVideoScreen, ShowsTheHostsCountdown) {
  platform::NotificationCenter::shared().post({NotificationNames::countdown, nullptr, {{"countdownTime", 90}}});
  widget_test::settle();
  ASSERT_TRUE(screen->countdownView()->isVisible());
  EXPECT_EQ(screen->countdownView()->topLabel()->text(), "01:30");
  EXPECT_EQ(screen->countdownView()->geometry(), QRect(0, 47 + 50, 390, 50));
  saveScreenshot(*screen->view(), "countdown");

  platform::NotificationCenter::shared().post({NotificationNames::countdown, nullptr, {{"countdownTime", 0}}});
  widget_test::settle();
  EXPECT_FALSE(screen->countdownView()->isVisible());
  ASSERT_NE(screen->presentedScreen(), nullptr);
  saveScreenshot(window, "countdown_end_alert");
}

TEST_F(StitchVideoScreen, AnEngineCodeShowsItsHint) {
  screen->didStartTakePhoto();
  engine->queueStatuses({trackedStatus(106, false, -1)});
  deliverFrames(3);
  EXPECT_EQ(screen->guideTake()->txtHint()->text().toStdString(), LocalizationHelper::shared().localizedString("not_move"));
  saveScreenshot(*screen->view(), "moving_too_fast_hint");
}

}  // namespace
}  // namespace vantelle::test
