// The flow capture's UI manager on fake cameras: controls, ISO slider, tip, touches, torch and zoom.
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <QLabel>
#include <gtest/gtest.h>

#include "StitchModules/Controllers/StitchFlowUIManager.h"
#include "StitchModules/Managers/CameraManager.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "StitchModules/Views/TipBubbleView.h"
#include "Utils/LogReporter.h"
#include "View/CustomAlertHelper.h"
#include "View/HomePaddingLabel.h"
#include "foundation/TempFolder.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/net/UrlSession.h"
#include "platform/qt/Button.h"
#include "platform/qt/FloatSlider.h"
#include "views/ViewsTest.h"

namespace vantelle {
namespace {

using Type = platform::CaptureDeviceType;
using Report = std::pair<std::string, std::string>;

// Wide-angle presets only: the wide lens at ISO 250, the others without settings.
constexpr const char* kSettings = R"({"deviceConfigs": {"defaultConfig": {
  "lensConfigs": {"wide": {"shutterSpeed": 0.002, "iso": 250}},
  "correctionConfigs": {"intrinsic": [1, 0, 0, 0, 1, 0, 0, 0, 1], "coeffs": [0, 0, 0, 0, 0], "mode": 0},
  "capabilities": {"isSupportUltraWide": true}}}})";

// Answers for the screen.
class ScreenStub final : public StitchFlowUIManagerDelegate {
 public:
  // Keeps a reference, so the screen passed in must outlive the stub. Taps are noted in order,
  // which lets a test check both which button fired and when.
  explicit ScreenStub(platform::Screen& screen) : screen_(screen) {}
  std::vector<std::string> taps;
  void uiManagerDidTapStartButton() override { taps.push_back("start"); }
  void uiManagerDidTapBackButton() override { taps.push_back("back"); }
  platform::Screen* uiManagerNeedsViewController() override { return &screen_; }

 private:
  platform::Screen& screen_;
};

// A phone with wide, ultra-wide and telephoto fakes; every queue is the window's main queue; the
// flow camera is set up and the controls are built over the root screen.
class FlowUIManagerTest : public views_test::ViewsTest {
 protected:
  // Runs after all the members below are built, so the fakes, settings and camera manager already
  // exist. Reports are collected from here on, including those of the camera set-up.
  FlowUIManagerTest() {
    LogReporter::shared().setOnTaggedLog(
        [this](const std::string& tag, const std::string& message) { reports.emplace_back(tag, message); });
    // Starts as an error so that a callback that never comes fails the check too: only a call with
    // no error clears it.
    std::optional<platform::Error> failure{platform::Error{"unset", 0, ""}};
    camera->setupCamera(CameraManager::CameraConfig::defaultConfig(),
                        [&](std::optional<platform::Error> result) { failure = std::move(result); });
    // The callback writes to a local variable by reference, so the set-up has to finish before the
    // constructor returns.
    drain();
    EXPECT_EQ(failure, std::nullopt);
  }
  // The reporter is shared and outlives the fixture, while the callback holds `this`; it has to be
  // taken off here.
  ~FlowUIManagerTest() override { LogReporter::shared().setOnTaggedLog({}); }

  // Repeats until a pass runs nothing, because one task may queue another. Timers stay put until a
  // test advances the main queue.
  void drain() {
    while (mainQueue->drain() > 0) {
    }
    widget_test::settle();
  }
  // Makes the manager and its controls; `ui` is null before this. The constructor has set the
  // camera up by now, which setupRightControlView() needs in order to build anything.
  void build(bool firstUse = false) {
    CameraConfig config;
    config.isFirstUse = firstUse;
    ui = StitchFlowUIManager::make(rootView, camera, config, settings);
    ui->setDelegate(screen);
    ui->setupRightControlView(camera);
    drain();
  }
  // The click is sent to the window, so the widget's centre is first mapped to window coordinates.
  // Draining afterwards lets the tap take full effect before the next check.
  void tap(QWidget& widget) {
    widget_test::click(window, widget.mapTo(&window, widget.rect().center()));
    drain();
  }
  // Keeps the order of arrival, so back() is the latest report.
  std::vector<Report> configReports() const {
    std::vector<Report> found;
    for (const auto& report : reports)
      if (report.first == "SDK_Config") found.push_back(report);
    return found;
  }

  // Comes before the camera manager in the member order, so the manager is made with the manual
  // queues in force.
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(mainQueue)};
  // The tests keep these pointers to the same fakes that discovery hands out, so they can read a
  // device's state or make it refuse a request while the manager is using it.
  std::shared_ptr<platform::FakeCaptureDevice> wide = platform::FakeCaptureDevice::standard(Type::builtInWideAngleCamera, "wide");
  std::shared_ptr<platform::FakeCaptureDevice> ultraWide =
      platform::FakeCaptureDevice::standard(Type::builtInUltraWideCamera, "ultraWide");
  std::shared_ptr<platform::FakeCaptureDevice> telephoto =
      platform::FakeCaptureDevice::standard(Type::builtInTelephotoCamera, "telephoto");
  platform::ScopedCaptureDeviceDiscovery discovery{std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{wide, ultraWide, telephoto},
      platform::AuthorizationStatus::authorized, [] { return true; })};
  platform::test::TempFolder documents;
  std::vector<Report> reports;
  // The file has to be written before the store is created over its folder. `documents` is
  // declared earlier for the same reason.
  std::shared_ptr<FlowStitchConfigManager> settings = [this] {
    platform::test::writeText(documents.path() / "flow_stitch_settings.json", kSettings);
    return FlowStitchConfigManager::create(documents.path(), platform::UrlSession::shared(), "");
  }();
  std::shared_ptr<CameraManager> camera = CameraManager::make(settings);
  std::shared_ptr<ScreenStub> screen = std::make_shared<ScreenStub>(*root);
  std::shared_ptr<StitchFlowUIManager> ui;
};

// The positions assume a 390 x 844 window.
TEST_F(FlowUIManagerTest, BuildsTheControlsOverThePreview) {
  build();
  ASSERT_NE(ui->rightControlView(), nullptr);
  EXPECT_EQ(ui->bottomBar()->geometry(), QRect(0, 844 - 150, 390, 150));
  // Centred at x = 195 and y = 769, the middle of the 150-high bar, which puts the top left corner
  // at (163, 737).
  EXPECT_EQ(ui->btnStartTake()->geometry(), QRect(195 - 32, 844 - 75 - 32, 64, 64));
  // Also centred on x = 195. Its lower edge is at 844 - 158 = 686, which leaves 8 above the bar's
  // top at 694.
  EXPECT_EQ(ui->timerLabel()->geometry(), QRect(145, 844 - 158 - 32, 100, 32));
  // QRect::right() is left + width - 1, so 1 is added to get the true edge, here 370.
  EXPECT_EQ(ui->rightControlView()->geometry().right() + 1, 390 - 20);
  EXPECT_EQ(ui->rightControlView()->supportedZoomTypes().size(), 3u);
  const QRect holder = ui->brightnessSliderBg()->geometry();
  EXPECT_EQ(holder.right() + 1, ui->rightControlView()->x() - 12);
  EXPECT_EQ(holder.size(), QSize(36, 200));
  EXPECT_TRUE(ui->timerLabel()->isHidden());
  EXPECT_TRUE(ui->maskLoadingView()->isHidden());
  // Set-up and build together give exactly one report, with the wide lens's stored ISO. The slider
  // starts from the same value.
  EXPECT_EQ(configReports(), (std::vector<Report>{{"SDK_Config", R"({"ISO":250.0})"}}));
  EXPECT_FLOAT_EQ(ui->brightnessSlider()->value(), 250);
  widget_test::saveScreenshot(rootView, "controls");

  // Shows the slider, a hint and the mask together. The hint text is long enough to take the full
  // width between the margins: 390 - 2 * 24 = 342.
  ui->toggleBrightnessSlider();
  ui->showHint("Hold the phone upright, without tilting it forwards or backwards, while you walk along the shelf");
  ui->maskLoadingView()->show();
  drain();
  const QRect hint = ui->hintLabel()->geometry();
  EXPECT_EQ(hint.left(), 24);
  EXPECT_EQ(hint.right() + 1, 390 - 24);
  EXPECT_EQ(hint.top(), 47 + 30);
  widget_test::saveScreenshot(rootView, "slider_hint_and_mask");
}

// This manager never had setupCamera() called, so it has no session. The build then leaves the
// control pointers null instead of making controls without a camera behind them.
TEST_F(FlowUIManagerTest, NothingIsBuiltWithoutACameraSession) {
  auto bare = CameraManager::make(settings);
  ui = StitchFlowUIManager::make(rootView, bare, CameraConfig{}, settings);
  ui->setupRightControlView(bare);
  EXPECT_EQ(ui->rightControlView(), nullptr);
  EXPECT_EQ(ui->btnStartTake(), nullptr);
}

TEST_F(FlowUIManagerTest, SliderOpensClosesAndHidesByItself) {
  build();
  QWidget& holder = *ui->brightnessSliderBg();
  tap(*ui->rightControlView()->brightnessButton());
  EXPECT_TRUE(ui->isBrightnessSliderVisible());
  tap(*ui->rightControlView()->brightnessButton());
  EXPECT_FALSE(ui->isBrightnessSliderVisible());
  EXPECT_TRUE(holder.isHidden());
  tap(*ui->rightControlView()->brightnessButton());
  EXPECT_FALSE(holder.isHidden());
  // Checks both sides of the limit: still open one millisecond before it, closed exactly on it.
  // advance() runs the due timer itself, so no drain is needed.
  mainQueue->advance(StitchFlowUIManager::kSliderAutoHide - std::chrono::milliseconds(1));
  EXPECT_TRUE(ui->isBrightnessSliderVisible());
  mainQueue->advance(std::chrono::milliseconds(1));
  EXPECT_FALSE(ui->isBrightnessSliderVisible());
  EXPECT_TRUE(holder.isHidden());

  ui->toggleBrightnessSlider();
  // handleTouch() returns whether it used the touch. Inside the holder it answers false and leaves
  // the slider open; outside it closes the slider and answers true.
  EXPECT_FALSE(ui->handleTouch(QRectF(holder.geometry()).center())) << "inside the holder";
  EXPECT_TRUE(ui->isBrightnessSliderVisible());
  EXPECT_TRUE(ui->handleTouch({20, 400}));
  EXPECT_FALSE(ui->isBrightnessSliderVisible());
  EXPECT_FALSE(ui->handleTouch({20, 400})) << "nothing left to close";
}

TEST_F(FlowUIManagerTest, OnlyUserMovesSetAndStoreTheISO) {
  build();
  // The set-up may already have locked the device, so later counts are compared with this one and
  // not with zero.
  const int locks = wide->lockRequests();
  ui->toggleBrightnessSlider();
  drain();
  EXPECT_EQ(wide->lockRequests(), locks) << "opening and code-set values leave the camera alone";
  EXPECT_FLOAT_EQ(settings->getLensConfig("wide")->iso, 250);
  platform::FloatSlider& slider = *ui->brightnessSlider();
  // Press near the top of the vertical slider: a high ISO.
  widget_test::click(window, slider.mapTo(&window, QPoint(slider.width() / 2, 14)));
  drain();
  const float chosen = slider.value();
  EXPECT_GT(chosen, 250);
  EXPECT_GT(wide->lockRequests(), locks);
  EXPECT_FLOAT_EQ(wide->iso(), chosen);
  EXPECT_FLOAT_EQ(settings->getLensConfig("wide")->iso, chosen);
}

TEST_F(FlowUIManagerTest, TipBubbleTakesTouchesInsideAndGoesOnOthers) {
  build(/*firstUse=*/true);
  ASSERT_NE(ui->tipView(), nullptr);
  // On first use the instructions open over everything; the bubble waits under them.
  widget_test::saveScreenshot(rootView, "first_use_instructions");
  // handleTouch() is called directly because the instructions cover the screen. A touch inside the
  // bubble is used up but doesn't dismiss it.
  EXPECT_TRUE(ui->handleTouch(QRectF(ui->tipView()->geometry()).center()));
  EXPECT_NE(ui->tipView(), nullptr);
  ui->toggleBrightnessSlider();
  EXPECT_TRUE(ui->handleTouch({20, 600})) << "the bubble goes, then the open slider closes";
  EXPECT_EQ(ui->tipView(), nullptr);
  EXPECT_FALSE(ui->isBrightnessSliderVisible());
}

TEST_F(FlowUIManagerTest, TorchFollowsTheTapAndANoTorchDeviceIgnoresIt) {
  build();
  platform::Button& torch = *ui->rightControlView()->torchButton();
  tap(torch);
  EXPECT_EQ(wide->torchMode(), platform::TorchMode::on);
  EXPECT_TRUE(torch.isSelected());
  // Opened between the two taps, so the second one checks the torch and the closing of the slider
  // together.
  ui->toggleBrightnessSlider();
  tap(torch);
  EXPECT_EQ(wide->torchMode(), platform::TorchMode::off);
  EXPECT_FALSE(torch.isSelected());
  EXPECT_FALSE(ui->isBrightnessSliderVisible()) << "a torch tap closes the slider";

  // The torch is off at this point, so a tap that got past the refused lock would show as on.
  wide->setLockRefusal(platform::Error{"Device", 1, "busy"});
  tap(torch);
  EXPECT_EQ(wide->torchMode(), platform::TorchMode::off);
}

TEST_F(FlowUIManagerTest, ZoomChoicesSwitchOrZoomAndAFailureRestoresTheAppliedChoice) {
  build();
  StitchFlowCameraControlView& column = *ui->rightControlView();
  // Telephoto is a separate device here, so the choice changes the camera in use as well as the
  // zoom factor, and the torch button is disabled until the wide lens returns.
  tap(*column.zoomButton(ZoomType::telephoto));
  EXPECT_EQ(camera->camera()->deviceType(), Type::builtInTelephotoCamera);
  EXPECT_FLOAT_EQ(camera->currentZoomFactor(), 2.0f);
  EXPECT_FALSE(column.torchButton()->isEnabled());
  EXPECT_FALSE(column.torchButton()->isSelected());
  // kSettings has an entry for the wide lens only, so 400 is reported here in place of a stored
  // ISO, and the slider moves to it.
  EXPECT_EQ(configReports().back(), (Report{"SDK_Config", R"({"ISO":400})"})) << "no telephoto settings";
  EXPECT_FLOAT_EQ(ui->brightnessSlider()->value(), 400);

  tap(*column.zoomButton(ZoomType::wide));
  EXPECT_EQ(camera->camera()->deviceType(), Type::builtInWideAngleCamera);
  EXPECT_TRUE(column.torchButton()->isEnabled());

  // The refusal comes when the device is to be used as an input, after the user has chosen it. The
  // column must drop that choice and show wide again, matching the camera that is still running,
  // and an alert must be up.
  ultraWide->setInputRefusal(platform::Error{"Device", 2, "in use"});
  tap(*column.zoomButton(ZoomType::ultraWide));
  EXPECT_EQ(column.currentZoomType(), ZoomType::wide) << "back on the choice in force";
  EXPECT_EQ(camera->camera()->deviceType(), Type::builtInWideAngleCamera);
  ASSERT_NE(CustomAlertHelper::currentMask(), nullptr);
  widget_test::saveScreenshot(rootView, "zoom_switch_failed");
}

TEST_F(FlowUIManagerTest, ResetAndCleanup) {
  build();
  // Sets by hand the state a recording leaves behind, so that resetUI() has each of these to undo.
  ui->setRecording(true);
  ui->timerLabel()->setText("00:00:07");
  ui->timerLabel()->show();
  ui->btnBack()->hide();
  ui->rightControlView()->hide();
  ui->resetUI();
  EXPECT_FALSE(ui->currentRecording());
  EXPECT_EQ(ui->timerLabel()->text(), "00:00:00");
  EXPECT_TRUE(ui->timerLabel()->isHidden());
  EXPECT_FALSE(ui->btnBack()->isHidden());
  EXPECT_FALSE(ui->rightControlView()->isHidden());

  // The controls must still work after a reset. The manager passes both taps on to its delegate,
  // in order.
  tap(*ui->btnStartTake());
  tap(*ui->btnBack());
  EXPECT_EQ(screen->taps, (std::vector<std::string>{"start", "back"}));
  // After cleanup and a drain the accessors return null, so code that runs later has to check them
  // before use.
  ui->cleanup();
  drain();
  EXPECT_EQ(ui->rightControlView(), nullptr);
  EXPECT_EQ(ui->btnStartTake(), nullptr);
}

}  // namespace
}  // namespace vantelle
