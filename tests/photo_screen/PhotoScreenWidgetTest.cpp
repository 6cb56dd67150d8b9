// The photo-series screen's widgets in a phone-sized window: layout, the live hint box over a replayed
// shelf, the strip, alerts, countdown, exposure slider and menu. Behaviour is the model's (tested
// without widgets); these cases check that the widgets show it.
#include <filesystem>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

#include <QCoreApplication>
#include <QTest>
#include <gtest/gtest.h>

#include "StitchModules/Controllers/StitchCameraViewController.h"
#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/InstructionsModel.h"
#include "StitchModules/Views/PolygonView.h"
#include "StitchModules/Views/UIMenuView.h"
#include "Tools/StitchCamera.h"
#include "Utils/NotificationNames.h"
#include "View/AlertManager.h"
#include "View/CustomAlertHelper.h"
#include "View/ImageZoom.h"
#include "View/HomePaddingLabel.h"
#include "cameras/Recordings.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/NotificationCenter.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/qt/Button.h"
#include "platform/qt/FloatSlider.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"
#include "platform/qt/PlatformAlert.h"
#include "platform/qt/ScrollView.h"
#include "platform/qt/ViewHierarchy.h"
#include "photo_screen/PhotoScreenFixture.h"
#include "views/ViewsTest.h"

namespace photo_screen_test {
namespace {

using vantelle::CameraConfig;
using vantelle::CVHandlerType;
using vantelle::StitchCameraViewController;

// The cases share one recording, written once for the suite, and one manual main queue, so
// replayed frames and delays move on only when a case calls advance.
class PhotoScreenWidgetTest : public views_test::ViewsTest {
 protected:
  // The shooting instructions were closed in this app version: they stay hidden unless asked for.
  PhotoScreenWidgetTest() {
    QCoreApplication::setApplicationVersion("7");
    // The stored version equals the application version set above; that match is what keeps the
    // guide closed.
    platform::UserDefaults::shared().setString(vantelle::guideVersionKey("classic"), "7");
  }

  static void SetUpTestSuite() {
    shelfsim::SimulationSpec spec;
    spec.seed = 7;
    spec.frames = 120;
    spec.path = shelfsim::PathKind::StepRight;
    spec.camera = {360, 640, 30.0, 0.0};
    const auto parent = std::filesystem::path(::testing::TempDir()) / "photo_screen_widgets";
    // Leftovers of an earlier run are removed first, so the recording is written into a fresh
    // directory.
    std::filesystem::remove_all(parent);
    recording_ = new std::filesystem::path(
        vantelle::test::writeRecording(shelfsim::Simulation(spec), parent, shelfsim::RecordingFormat::Nv12));
  }
  static void TearDownTestSuite() {
    // The directory is derived from the path, so it has to be removed before the path object is
    // deleted.
    std::filesystem::remove_all(recording_->parent_path());
    delete recording_;
  }

  // The screen embedded in the root screen as the entry controller embeds it, with `camera` as the
  // phone's camera (the replayed shelf when none), appeared.
  std::shared_ptr<StitchCameraViewController> open(const CameraConfig& config = {},
                                                   std::shared_ptr<platform::CaptureDevice> camera = nullptr) {
    if (!camera) {
      auto opened = platform::ReplayCaptureDevice::open(*recording_, {mainQueue});
      // The expectation doesn't stop the function. If opening failed, std::get on the next line
      // throws and ends the case there.
      EXPECT_TRUE(std::holds_alternative<std::shared_ptr<platform::ReplayCaptureDevice>>(opened));
      camera = std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened);
    }
    // The camera must be discoverable before the screen is made. A second call to open replaces
    // the earlier discovery, since emplace destroys the held object first.
    discovery_.emplace(std::make_shared<platform::CaptureDeviceDiscovery>(
        std::vector<std::shared_ptr<platform::CaptureDevice>>{camera}));
    auto screen = platform::makeScreen<StitchCameraViewController>(config, "scene");
    root->addChild(screen);
    screen->view()->setParent(&rootView);
    screen->view()->setGeometry(rootView.rect());
    screen->view()->show();
    widget_test::settle();
    return screen;
  }

  void advance(double seconds) {
    // The due tasks run first and the widgets settle afterwards, so the checks see what those
    // tasks changed.
    mainQueue->advance(platform::durationFromSeconds(seconds));
    widget_test::settle();
  }

  // Declared before discovery_, so it is destroyed after it and the manual queues are still in
  // place while the discovery is taken down.
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(mainQueue)};
  std::optional<platform::ScopedCaptureDeviceDiscovery> discovery_;

 private:
  static inline std::filesystem::path* recording_ = nullptr;
};

TEST_F(PhotoScreenWidgetTest, LayoutOfTheScreen) {
  const auto screen = open();
  // The preview is 16:9 across a width of 390: 390 x 16 / 9 = 693.3, cut to 693. The polygon view
  // is its child with the same size, so its origin is 0, 0 and not 0, 34.
  EXPECT_EQ(screen->cameraView()->geometry(), QRect(0, 34, 390, 693));
  EXPECT_EQ(screen->polygonView()->geometry(), QRect(0, 0, 390, 693));
  EXPECT_EQ(screen->backButton()->geometry(), QRect(0, 62, 28, 35));
  // QRect::center rounds down for even sizes. A 40 x 40 button centred on 339, 116 has its corner
  // at 320, 97, level with the lower edge of the back button at 62 + 35.
  EXPECT_EQ(screen->menuButton()->geometry().center(), QPoint(339, 116));
  EXPECT_EQ(screen->menuButton()->size(), QSize(40, 40));
  EXPECT_TRUE(screen->torchButton()->isHidden());
  EXPECT_TRUE(screen->exposureButton()->isHidden());
  EXPECT_TRUE(screen->exposureSlider()->isHidden());
  EXPECT_TRUE(screen->countdownView()->isHidden());
  EXPECT_TRUE(screen->tiltGuide()->isHidden());
  // Before the engine's first answer the take button is dim and closed.
  EXPECT_FALSE(screen->takeButton()->isEnabled());
  // The dimming is checked apart from the enabled state, as the two are separate properties of the
  // widget.
  EXPECT_DOUBLE_EQ(platform::viewAlpha(*screen->takeButton()), 0.5);
  EXPECT_FALSE(screen->finishButton()->isEnabled());
  widget_test::saveScreenshot(window, "layout");
}

TEST_F(PhotoScreenWidgetTest, FirstUseOpensTheClassicGuide) {
  CameraConfig config;
  // The fixture has stored this version's guide as closed; first use opens it all the same.
  config.isFirstUse = true;
  const auto screen = open(config);
  std::vector<QWidget*> pages;
  // Only direct children are searched, so a scroll view nested deeper in the screen isn't counted
  // as a guide page.
  for (QWidget* child : screen->view()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    if (dynamic_cast<platform::ScrollView*>(child)) pages.push_back(child);
  }
  ASSERT_EQ(pages.size(), 1u);
  EXPECT_FALSE(pages[0]->isHidden());
  EXPECT_EQ(pages[0]->geometry(), QRect(0, 0, 390, 844));
  widget_test::saveScreenshot(window, "classic_guide");
}

// Runs the real chain from replayed frames through the engine to the polygon view, then stops the
// camera and sets the box by hand to get exact colours.
TEST_F(PhotoScreenWidgetTest, LiveHintBoxOverTheReplayedShelf) {
  const auto screen = open();
  auto& model = screen->model();
  ASSERT_TRUE(model.camera()->captureSession()->isRunning());
  model.stable();
  advance(1.0);  // the first hold: frames reach the preview and the engine
  ASSERT_TRUE(screen->takeButton()->isEnabled());
  // The click goes to the window at the button's mapped centre, so a widget lying over the button
  // would catch it and fail the case.
  widget_test::click(window, screen->takeButton()->mapTo(&window, screen->takeButton()->rect().center()));
  advance(0.3);
  ASSERT_EQ(model.photos().size(), 1u);
  EXPECT_FALSE(screen->previewStrip()->isHidden());
  EXPECT_EQ(screen->previewStrip()->height(), 100);
  advance(1.0);  // a step or two to the right: the engine's box shows where the shot lies
  const auto& box = model.hintBox();
  ASSERT_FALSE(box.points.empty());
  // The model keeps its points in the coordinates of the engine's frame. The view must hold the
  // same points converted to its own size, so both sides are compared after transferXY.
  EXPECT_EQ(screen->polygonView()->pointList(),
            screen->polygonView()->transferXY(box.frameWidth, box.frameHeight, box.points));
  EXPECT_GT(screen->polygonView()->fillColor().alpha(), 0);
  widget_test::saveScreenshot(window, "live_hint_box");

  // The two colours of the box, with the hint lines they bring, once the camera has stopped and a
  // second has passed since the engine's last hint.
  model.stopCamera();
  advance(1.0);
  model.success(trackAnswer(true, true, 70));
  // An overlap of 70 gives an alpha of 250 - 2 x 70 = 110.
  EXPECT_EQ(screen->polygonView()->fillColor().toRgb(), QColor(88, 255, 92, 110));
  EXPECT_TRUE(screen->takeButton()->isEnabled());
  widget_test::saveScreenshot(window, "hint_box_green");
  advance(1.0);
  model.success(trackAnswer(true, true, 30));
  // Below the limit the alpha falls by three for each point: 250 - 3 x 30 = 160.
  EXPECT_EQ(screen->polygonView()->fillColor().toRgb(), QColor(255, 61, 46, 160));
  EXPECT_FALSE(screen->takeButton()->isEnabled());
  EXPECT_DOUBLE_EQ(platform::viewAlpha(*screen->takeButton()), 0.5);
  EXPECT_FALSE(screen->errorLabel()->isHidden());
  EXPECT_EQ(screen->errorLabel()->text().toStdString(),
            "Insufficient overlap with previous image. Adjust camera until the pane turns green");
  widget_test::saveScreenshot(window, "hint_box_red");
}

TEST_F(PhotoScreenWidgetTest, TiltGuideComesWithItsHintAndHidesTheStrip) {
  const auto screen = open();
  auto& model = screen->model();
  // The guide hides the strip's parent, not the strip image. isHidden on the image itself would
  // not show the change, as it reports only a widget's own state.
  QWidget* strip = screen->previewStrip()->parentWidget();
  model.overYawAndPitchLimit(0.5, -0.6, true);  // the tracker: yaw and pitch outside the window
  widget_test::settle();
  EXPECT_FALSE(screen->tiltGuide()->isHidden());
  // The tracker gives radians and the model keeps degrees: 0.5 x 180 / pi is about 28.65.
  EXPECT_FLOAT_EQ(model.currentYaw(), static_cast<float>(0.5 * 180 / 3.141592653589793));
  EXPECT_EQ(screen->errorLabel()->text().toStdString(), "Hold the camera vertically");
  EXPECT_TRUE(strip->isHidden());
  widget_test::saveScreenshot(window, "tilt_guide");
  // Once the angle fits, the guide and the strip change places again without any time passing.
  model.angleAdapted();
  widget_test::settle();
  EXPECT_TRUE(screen->tiltGuide()->isHidden());
  EXPECT_FALSE(strip->isHidden());
}

TEST_F(PhotoScreenWidgetTest, PriceTagSeriesWithItsStripAndPanorama) {
  CameraConfig config;
  config.maskStyle = 3;
  config.stitchingMaxCount = 2;
  const auto screen = open(config);
  auto& model = screen->model();
  // The mask arrives 0.1 s after load and turns stitching off; half a second is well past that.
  advance(0.5);
  EXPECT_FALSE(model.isStitch());
  model.stable();
  for (int shot = 0; shot < 2; ++shot) {
    ASSERT_TRUE(screen->takeButton()->isEnabled()) << shot;
    widget_test::click(window, screen->takeButton()->mapTo(&window, screen->takeButton()->rect().center()));
    // Each round lets the shot arrive and its half-second animation end, as the button must be
    // open again for the next click.
    advance(0.6);
  }
  ASSERT_EQ(model.photos().size(), 2u);
  // The strip is 100 high and keeps the shape of a 360 x 640 photo: 100 x 360 / 640 = 56.25, cut
  // to 56.
  EXPECT_EQ(screen->previewStrip()->geometry(), QRect(0, 0, 56, 100));
  EXPECT_EQ(screen->hintLabel()->text().toStdString(), "2 image(s) taken");
  widget_test::saveScreenshot(window, "price_tag_series");

  // The maximum alert through the alert gate.
  widget_test::click(window, screen->takeButton()->mapTo(&window, screen->takeButton()->rect().center()));
  widget_test::settle();
  ASSERT_TRUE(vantelle::CustomAlertHelper::currentMask());
  widget_test::saveScreenshot(window, "maximum_alert");
  // The alert helper and the alert manager are shared by the whole process. Both are cleared, so
  // the open alert neither covers the strip nor carries over into another case.
  vantelle::CustomAlertHelper::dismissCurrent();
  vantelle::AlertManager::shared().reset();

  // A tap on the strip shows the panorama full screen.
  widget_test::click(window, screen->previewStrip()->mapTo(&window, screen->previewStrip()->rect().center()));
  widget_test::settle();
  // The full-screen view is added as a direct child of the screen's view, so it is found by its
  // type among these children.
  const auto children = screen->view()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly);
  EXPECT_TRUE(std::any_of(children.begin(), children.end(),
                          [](QWidget* child) { return dynamic_cast<vantelle::SingleImagePreview*>(child) != nullptr; }));
  widget_test::saveScreenshot(window, "panorama_view");
}

TEST_F(PhotoScreenWidgetTest, CancelAlertAndCountdown) {
  CameraConfig config;
  config.isStitch = false;
  const auto screen = open(config);
  auto& model = screen->model();
  std::vector<std::vector<std::string>> cancels;
  // These closures replace whatever the screen's callbacks held, so the case sees the calls in its
  // own variables.
  model.cancelTakePhotoCallback = [&](const std::vector<std::string>& paths) { cancels.push_back(paths); };
  int ends = 0;
  model.endTakePhotoCallback = [&](const auto&, const auto&, const auto&) { ++ends; };
  model.stable();
  advance(0.3);
  model.startClicked();
  // The photo needs a delivered frame and the end of its animation before the back button can ask
  // about discarding it.
  advance(0.6);
  ASSERT_EQ(model.photos().size(), 1u);

  widget_test::click(window, screen->backButton()->mapTo(&window, screen->backButton()->rect().center()));
  widget_test::settle();
  ASSERT_TRUE(vantelle::CustomAlertHelper::currentMask());
  widget_test::saveScreenshot(window, "cancel_alert");
  const auto buttons = vantelle::CustomAlertHelper::currentMask()->findChildren<platform::Button*>();
  // The button is found by its title, so the case doesn't depend on the order in which the alert
  // creates its buttons.
  const auto yes = std::find_if(buttons.begin(), buttons.end(), [](platform::Button* b) { return b->title(platform::Button::State::normal) == "Yes"; });
  ASSERT_NE(yes, buttons.end());
  QTest::mouseClick(*yes, Qt::LeftButton);
  widget_test::settle();
  // Choosing Yes only tells the host. Nothing here closes the screen in response, so the same
  // screen goes on to the countdown.
  EXPECT_EQ(cancels, std::vector<std::vector<std::string>>{{model.photos()[0].path}});

  auto& centre = platform::NotificationCenter::shared();
  centre.post({vantelle::NotificationNames::countdown, nullptr, {{"countdownTime", 125}}});
  widget_test::settle();
  ASSERT_FALSE(screen->countdownView()->isHidden());
  // The countdown bar spans the full width right below the back button, whose lower edge is at 62
  // + 35 = 97.
  EXPECT_EQ(screen->countdownView()->geometry(), QRect(0, 97, 390, 50));
  // 125 seconds are 2 x 60 + 5, shown with two digits each.
  EXPECT_EQ(screen->countdownView()->topLabel()->text().toStdString(), "02:05");
  widget_test::saveScreenshot(window, "countdown");
  centre.post({vantelle::NotificationNames::countdown, nullptr, {{"countdownTime", 0}}});
  widget_test::settle();
  EXPECT_TRUE(screen->countdownView()->isHidden());
  // Unlike the cancel alert, which is a mask of the alert helper, the end alert is a screen
  // presented by the root.
  auto* alert = dynamic_cast<platform::PlatformAlert*>(root->presentedScreen());
  ASSERT_TRUE(alert);
  widget_test::saveScreenshot(window, "countdown_end");
  QTest::mouseClick(alert->actionButton(0), Qt::LeftButton);
  widget_test::settle();
  EXPECT_EQ(ends, 1);
}

TEST_F(PhotoScreenWidgetTest, ExposureSliderHidesAfterQuietTimeAndTheTorchShowsItsState) {
  // The fake camera keeps the exposure bias and torch mode it is given, so the case can read back
  // what the widgets sent.
  const auto camera = platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera, "wide");
  const auto screen = open({}, camera);
  screen->showExposure();
  EXPECT_FALSE(screen->exposureSlider()->isHidden());
  EXPECT_TRUE(screen->exposureButton()->isHidden());
  advance(1.0);
  // The slider hides after 1.5 quiet seconds. This move comes at 1.0 s and starts the wait anew:
  // at 2.0 s the slider is still there, though the first wait would have ended at 1.5 s, and at
  // 2.5 s it is gone.
  screen->sliderValueChanged(2);  // moves the quiet time on
  // The slider's value and the exposure bias have opposite signs, so 2 on the slider sets -2 on
  // the camera.
  EXPECT_FLOAT_EQ(camera->exposureTargetBias(), -2);
  advance(1.0);
  EXPECT_FALSE(screen->exposureSlider()->isHidden());
  advance(0.5);
  EXPECT_TRUE(screen->exposureSlider()->isHidden());
  EXPECT_FALSE(screen->exposureButton()->isHidden());

  // One handler serves both directions: the first click turns the torch on and tints the button,
  // the second turns it off.
  screen->torchClicked();
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::on);
  EXPECT_EQ(platform::Layer::of(*screen->torchButton()).backgroundColor()->alphaF(), 0.4f);
  screen->torchClicked();
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::off);

  screen->openMenu();
  widget_test::settle();
  EXPECT_TRUE(screen->menuButton()->isOpen());
  widget_test::saveScreenshot(window, "menu_open");
}

}  // namespace
}  // namespace photo_screen_test
