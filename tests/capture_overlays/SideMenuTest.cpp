// The side menu of the photo-series and video screens and its menu button.
#include <chrono>
#include <memory>

#include <QLabel>
#include <QTest>
#include <gtest/gtest.h>

#include "StitchModules/Views/UIMenuView.h"
#include "Utils/LocalizationHelper.h"
#include "View/AlertManager.h"
#include "View/BundleImage.h"
#include "View/CustomAlertHelper.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/qt/FloatSlider.h"
#include "views/ViewsTest.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

QString text(std::string_view key) { return QString::fromStdString(LocalizationHelper::shared().localizedString(key)); }

// The default upper bias limit equals the slider's right end, 8, so a narrower range has to be
// passed in to see the menu clamp a value.
std::shared_ptr<platform::FakeCaptureDevice> camera(bool torch = true, float minBias = -8, float maxBias = 8) {
  platform::CaptureDeviceDescription description;
  description.formats.push_back({{1920, 1080}, {{1, 30}}});
  description.hasTorch = torch;
  description.minExposureTargetBias = minBias;
  description.maxExposureTargetBias = maxBias;
  return std::make_shared<platform::FakeCaptureDevice>(description);
}

class SideMenuTest : public views_test::ViewsTest {
 protected:
  // Opens the menu on `device` and collects the mode callback's answers in `switches`. The default
  // argument is evaluated at each call, so every build without a device gets a fresh camera with
  // its own lock count and torch state.
  void build(bool changeMode, std::shared_ptr<platform::FakeCaptureDevice> device = camera()) {
    camera_ = device;
    menu.initView(rootView, changeMode, device, true);
    menu.setChangeModeCallBack([this](bool yes) { switches.push_back(yes); });
    menu.startAnimatingWithRect(true);
    widget_test::settle();
  }
  void press(QWidget& view, QPoint at) { widget_test::click(window, view.mapTo(&window, at)); }
  void press(QWidget& view) { press(view, view.rect().center()); }
  // A user's tap on the slider `fraction` of the way along it.
  void slide(double fraction) {
    platform::FloatSlider& slider = *menu.sliderExposure();
    // The last pixel inside the slider is width - 1, so a fraction of 1.0 still hits it. For a
    // width of 195, 1.0 gives x = 194 and 0.25 gives 48.
    press(slider, QPoint(static_cast<int>(fraction * (slider.width() - 1)), slider.height() / 2));
  }

  UIMenuView menu;
  std::shared_ptr<platform::FakeCaptureDevice> camera_;
  std::vector<bool> switches;
};

TEST_F(SideMenuTest, ThirdsWithModeSwitchingHalvesWithout) {
  build(true);
  EXPECT_EQ(menu.geometry(), QRect(0, 147, 390, 30)) << "open, under the status bar";
  EXPECT_TRUE(menu.isVisible());
  // QRect::center() works on whole pixels: a third of 390 is 130, the button spans 0 to 129, and
  // the middle is rounded down to 64.
  EXPECT_EQ(menu.originalModeButton()->geometry().center().x(), 64);
  EXPECT_EQ(menu.brightnessButton()->geometry(), QRect(130, 0, 130, 30));
  EXPECT_EQ(menu.flashlightButton()->geometry(), QRect(260, 0, 130, 30));
  EXPECT_EQ(menu.originalModeButton()->text(), text("btn_classic_mode") + " ▲");
  EXPECT_EQ(menu.switchToModeButton()->text(), text("btn_video_mode"));
  widget_test::saveScreenshot(rootView, "thirds");

  UIMenuView halves;
  halves.initView(rootView, false, camera(), false);
  EXPECT_EQ(halves.originalModeButton(), nullptr);
  EXPECT_EQ(halves.switchToModeButton(), nullptr);
  EXPECT_EQ(halves.brightnessButton()->geometry(), QRect(0, 0, 195, 30));
  EXPECT_EQ(halves.flashlightButton()->geometry(), QRect(195, 0, 195, 30));
  EXPECT_TRUE(halves.isHidden()) << "closed until the screen opens it";
  // This call asks for mode switching, which would create the two mode buttons if the set-up ran
  // again, so the null pointer shows that it was ignored.
  halves.initView(rootView, true, camera(), true);
  EXPECT_EQ(halves.originalModeButton(), nullptr) << "a second set-up does nothing";
}

TEST_F(SideMenuTest, TheSliderHidesOneAndAHalfSecondsAfterTheLastChange) {
  build(false);
  {
    platform::CaptureDevice& device = *camera_;
    // A successful lock gives a false result, as an error would be the true one. This request is
    // the single one counted further down, after the slider has taken over the bias.
    ASSERT_FALSE(device.lockForConfiguration());
    device.setExposureTargetBias(-3);
    device.unlockForConfiguration();
  }
  press(*menu.brightnessButton());
  ASSERT_TRUE(menu.sliderExposure()->isVisible());
  EXPECT_EQ(menu.sliderExposure()->value(), -3) << "shows the camera's bias";
  EXPECT_EQ(camera_->lockRequests(), 1) << "a value set from code sends nothing";
  // Centred across the screen: (390 - 195) / 2 is 97.5, rounded up to 98.
  EXPECT_EQ(menu.sliderExposure()->geometry(), QRect(98, 102, 195, 30));
  widget_test::saveScreenshot(rootView, "slider");
  // The changes come 1, 2 and 3 seconds after the slider opened. A timer that ran on from the
  // opening would hide it at 1.5 seconds, so staying visible means each change starts the wait
  // anew.
  for (const double fraction : {0.25, 0.75, 1.0}) {
    mainQueue->advance(1s);
    slide(fraction);
    EXPECT_TRUE(menu.sliderExposure()->isVisible());
  }
  EXPECT_FLOAT_EQ(camera_->exposureTargetBias(), 8);
  // 1.4 seconds after the last change the slider is still there, and the next 0.1 completes the
  // 1.5.
  mainQueue->advance(1400ms);
  EXPECT_TRUE(menu.sliderExposure()->isVisible());
  mainQueue->advance(100ms);
  EXPECT_FALSE(menu.sliderExposure()->isVisible());

  // The clock stands still between these two taps, so it is the second tap and not the timer that
  // hides the slider.
  press(*menu.brightnessButton());
  press(*menu.brightnessButton());
  EXPECT_FALSE(menu.sliderExposure()->isVisible()) << "a second tap hides it";
}

TEST_F(SideMenuTest, TheBiasStaysWithinTheCamerasRange) {
  build(false, camera(true, -2, 2));
  press(*menu.brightnessButton());
  // The right end asks for 8, the camera allows 2: the slider keeps what the user chose and the
  // limit is applied to the value sent to the camera.
  slide(1.0);
  EXPECT_FLOAT_EQ(menu.sliderExposure()->value(), 8) << "the slider keeps its range";
  EXPECT_FLOAT_EQ(camera_->exposureTargetBias(), 2);
  camera_->setLockRefusal(platform::Error{"Camera", 1, "busy"});
  // The left end would lower the bias if the lock were granted. Still reading 2 shows that nothing
  // is written without the lock.
  slide(0.0);
  EXPECT_FLOAT_EQ(camera_->exposureTargetBias(), 2) << "a refused lock leaves the bias";
}

TEST_F(SideMenuTest, TheTorchButtonFollowsTheTorch) {
  build(false);
  press(*menu.flashlightButton());
  EXPECT_EQ(camera_->torchMode(), platform::TorchMode::on);
  EXPECT_TRUE(menu.isOpenTorch());
  EXPECT_EQ(menu.flashlightButton()->text(), text("btn_close_flash"));
  press(*menu.flashlightButton());
  EXPECT_EQ(camera_->torchMode(), platform::TorchMode::off);
  EXPECT_EQ(menu.flashlightButton()->text(), text("btn_open_flash"));

  UIMenuView without;
  without.initView(rootView, false, camera(false), true);
  // Called directly on a menu whose camera has no torch: both the state and the button's text must
  // stay as they were, or the button would offer to close a light that is not on.
  without.openOrCloseFlashlight();
  EXPECT_FALSE(without.isOpenTorch());
  EXPECT_EQ(without.flashlightButton()->text(), text("btn_open_flash"));
}

TEST_F(SideMenuTest, SwitchingModesIsAskedFirst) {
  build(true);
  press(*menu.originalModeButton());
  ASSERT_TRUE(menu.switchToModeButton()->isVisible());
  // The other mode opens directly above the bar: the bar's top at 147 less the button's height of
  // 30 is 117.
  EXPECT_EQ(menu.switchToModeButton()->geometry(), QRect(0, 117, 130, 30));
  EXPECT_EQ(menu.originalModeButton()->text(), text("btn_classic_mode") + " ▼");
  widget_test::saveScreenshot(rootView, "other_mode");

  // Opens the question and presses one of its buttons. The mask is looked up on each call, after
  // the tap that brings it up. An ASSERT in here leaves the lambda and not the test, so the checks
  // that follow still run.
  const auto answer = [this](std::size_t button) {
    press(*menu.switchToModeButton());
    QWidget* mask = CustomAlertHelper::currentMask();
    ASSERT_TRUE(mask && mask->isVisible());
    auto* card = mask->findChild<AlertCard*>();
    ASSERT_TRUE(card);
    EXPECT_EQ(card->messageLabel()->text(), text("change_take_way"));
    QTest::mouseClick(card->buttons().at(button), Qt::LeftButton);
    widget_test::settle();
  };
  answer(0);  // "no"
  // "No" does not reach the callback at all, so `switches` stays empty instead of receiving false.
  EXPECT_TRUE(switches.empty());
  answer(1);  // "yes"
  EXPECT_EQ(switches, std::vector<bool>{true});

  menu.startAnimatingWithRect(false);
  widget_test::settle();
  EXPECT_FALSE(menu.switchToModeButton()->isVisible()) << "closing the bar hides the other mode";
  EXPECT_FALSE(menu.isVisible());
  // Closing hides the bar but leaves its geometry at the open position.
  EXPECT_EQ(menu.geometry(), QRect(0, 147, 390, 30));
}

TEST_F(SideMenuTest, TheMenuButtonGlidesAcrossTheScreen) {
  UIMenuButtonView button(&rootView);
  button.resize(40, 40);
  button.show();
  // Without an image nothing moves, yet the open flag is still taken over, so the state does not
  // depend on the image having loaded.
  button.startAnimatingWithRect(rootView, QImage(), button.geometry().center(), true);
  EXPECT_EQ(button.pos(), QPoint(0, 0)) << "no image: the button stays";
  EXPECT_TRUE(button.isOpen());

  button.startAnimatingWithRect(rootView, bundleImage("icon_menu_close"), QPointF(), true);
  widget_test::settle();
  // The point passed in was (0, 0), so the goal does not come from it. QRectF gives the exact
  // centre, where QRect would round down by a pixel for an even width.
  EXPECT_EQ(QRectF(button.geometry()).center(), QPointF(50, 117)) << "open: left";
  widget_test::saveScreenshot(rootView, "menu_button_open");
  button.startAnimatingWithRect(rootView, QImage(60, 60, QImage::Format_ARGB32), QPointF(), false);
  widget_test::settle();
  // The mirror image of the open place: 390 - 50 = 340. An image of another size leaves the centre
  // where it belongs.
  EXPECT_EQ(QRectF(button.geometry()).center(), QPointF(340, 117)) << "closed: right";
}

}  // namespace
}  // namespace vantelle
