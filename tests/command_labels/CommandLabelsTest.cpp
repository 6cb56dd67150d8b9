// Every command button's label in all nine string tables, set in the button's own size and font on
// the real views: it fits (nothing cut, the lines inside the button). Labels a button shows in
// another state are set on the same button. For each view the screenshot of the language that
// needed the most shrinking or wrapping is saved as <view>_<language>.png.
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <QFontInfo>
#include <gtest/gtest.h>

#include "StitchModules/Controllers/ProgressAlertView.h"
#include "StitchModules/Controllers/SegmentSwitchView.h"
#include "StitchModules/Controllers/StitchCameraViewController.h"
#include "StitchModules/Controllers/StitchFlowEditController.h"
#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/PolygonView.h"
#include "StitchModules/Views/TakeInstructions.h"
#include "StitchModules/Views/TipBubbleView.h"
#include "StitchModules/Views/UIMenuView.h"
#include "Utils/CameraSDKLanguage.h"
#include "Utils/LocalizationHelper.h"
#include "View/CustomAlertHelper.h"
#include "View/Fonts.h"
#include "View/HomePaddingLabel.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/qt/Button.h"
#include "platform/qt/ImageView.h"
#include "views/ViewsTest.h"

namespace vantelle {
namespace {

std::string localized(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }
QString label(std::string_view key) { return QString::fromStdString(localized(key)); }

double sizeOf(const QFont& font) { return font.pixelSize() > 0 ? font.pixelSize() : QFontInfo(font).pixelSize(); }

// How much a label had to give: 1 at its own size on one line; less when shrunk; halved per extra line.
double tightness(const platform::Button& button) {
  const platform::FittedTitle fitted = button.fittedTitle();
  return sizeOf(fitted.font) / sizeOf(button.font()) / static_cast<double>(fitted.lines.size());
}

class CommandLabelsTest : public views_test::ViewsTest {
 protected:
  ~CommandLabelsTest() override { LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English); }

  // Runs `build` once per language (it builds the view in that language and calls check() on its
  // buttons), then saves the screenshot of the tightest language.
  void everyLanguage(const std::string& view, const std::function<QWidget&()>& build) {
    double tightest = 2;
    std::optional<CameraSDKLanguage> worst;
    for (const CameraSDKLanguage language : kAllCameraSDKLanguages) {
      SCOPED_TRACE(std::string(code(language)));
      LocalizationHelper::shared().setLanguage(language);
      lowest_ = 2;
      build();
      if (lowest_ < tightest) {
        tightest = lowest_;
        worst = language;
      }
      CustomAlertHelper::dismissCurrent();
      widget_test::settle();
    }
    ASSERT_TRUE(worst) << "no titled button checked in " << view;
    LocalizationHelper::shared().setLanguage(*worst);
    QWidget& shown = build();
    widget_test::saveScreenshot(shown, view + "_" + std::string(code(*worst)));
    CustomAlertHelper::dismissCurrent();
  }

  // Checks every titled button of `view` that is shown, with its own title and then each of
  // `otherTitles` (labels of its other states), put back afterwards.
  void check(QWidget& view, const std::map<platform::Button*, std::vector<QString>>& otherTitles = {}) {
    widget_test::settle();
    int checked = 0;
    // (Button has no meta-object of its own, so findChildren cannot tell it from other widgets.)
    for (QWidget* widget : view.findChildren<QWidget*>()) {
      auto* button = dynamic_cast<platform::Button*>(widget);
      if (!button || !button->isVisibleTo(&window) || button->text().isEmpty()) continue;
      const QString own = button->text();
      std::vector<QString> titles{own};
      if (const auto found = otherTitles.find(button); found != otherTitles.end()) {
        titles.insert(titles.end(), found->second.begin(), found->second.end());
      }
      for (const QString& title : titles) {
        button->setTitle(title);
        checkOne(*button);
        ++checked;
      }
      button->setTitle(own);
    }
    EXPECT_GT(checked, 0);
  }

  void checkOne(const platform::Button& button) {
    const platform::FittedTitle fitted = button.fittedTitle();
    const std::string what = button.text().toStdString() + " in a " + std::to_string(button.width()) + " x " +
                             std::to_string(button.height()) + " button";
    EXPECT_TRUE(fitted.fits) << what << " is cut";
    EXPECT_TRUE(QRectF(button.rect()).contains(button.titleRect()))
        << what << ": its lines take " << fitted.size.width() << " x " << fitted.size.height() << " at "
        << button.titleRect().x() << ", " << button.titleRect().y();
    QString lines;
    for (const QString& line : fitted.lines) lines += line;
    EXPECT_EQ(lines.remove(' '), button.text().remove(' ')) << what;
    lowest_ = std::min(lowest_, tightness(button));
  }

  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(mainQueue)};
  double lowest_ = 2;
};

// The photo-series screen's command row: undo, submit (and the shutter, an image).
TEST_F(CommandLabelsTest, PhotoSeriesCommandRow) {
  const auto camera = platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera);
  const platform::ScopedCaptureDeviceDiscovery discovery(
      std::make_shared<platform::CaptureDeviceDiscovery>(std::vector<std::shared_ptr<platform::CaptureDevice>>{camera}));
  std::shared_ptr<StitchCameraViewController> screen;
  everyLanguage("photo_series", [&]() -> QWidget& {
    if (screen) screen->removeFromParent();
    screen = platform::makeScreen<StitchCameraViewController>(CameraConfig{}, "scene");
    root->addChild(screen);
    screen->view()->setParent(&rootView);
    screen->view()->setGeometry(rootView.rect());
    screen->view()->show();
    widget_test::settle();
    check(*screen->view());
    return rootView;
  });
}

// The side menu of both capture screens: mode, brightness and torch, and the mode it switches to.
TEST_F(CommandLabelsTest, SideMenu) {
  for (const bool classic : {true, false}) {
    std::unique_ptr<UIMenuView> menu;
    everyLanguage(classic ? "side_menu_classic" : "side_menu_video", [&]() -> QWidget& {
      menu = std::make_unique<UIMenuView>();
      menu->initView(rootView, true, nullptr, classic);
      menu->startAnimatingWithRect(true);
      menu->changeModeClick();  // shows the mode to switch to
      widget_test::settle();
      check(rootView, {{menu->flashlightButton(), {label("btn_close_flash")}}});
      return rootView;
    });
  }
}

// The shooting instructions: the close button on the mode guide and on the task guide, the menu cards.
// The panel puts its parts straight into its parent view, so each language gets a parent of its own.
TEST_F(CommandLabelsTest, ShootingInstructions) {
  std::unique_ptr<TakeInstructions> panel;
  QPointer<QWidget> parent;
  everyLanguage("instructions", [&]() -> QWidget& {
    panel.reset();
    delete parent;
    parent = new QWidget(&rootView);
    parent->setGeometry(rootView.rect());
    parent->show();
    panel = std::make_unique<TakeInstructions>();
    panel->initView(*parent, "classic", true, "/nowhere/task.png");
    panel->showGuidButtonClick();  // the menu over the open guide
    mainQueue->advance(std::chrono::milliseconds(400));  // the close button shows 0.3 s after the guide
    check(*parent);
    panel->showGuidTaskClick();
    mainQueue->advance(std::chrono::milliseconds(400));
    check(*parent);
    return *parent;
  });
}

// The flow mode's first-use tip: both steps.
TEST_F(CommandLabelsTest, FlowTipBubble) {
  QWidget anchor(&rootView);
  anchor.setGeometry(350, 300, 30, 30);
  QPointer<TipBubbleView> tip;
  everyLanguage("tip_bubble", [&]() -> QWidget& {
    delete tip;
    tip = new TipBubbleView(390);
    tip->setParent(&rootView);
    tip->move(350 - tip->width(), 0);
    tip->show();
    tip->updatePosition(anchor);
    check(rootView);
    widget_test::click(window, tip->stepButton()->mapTo(&window, tip->stepButton()->rect().center()));
    check(rootView);
    return rootView;
  });
  delete tip;
}

// The flow review: delete and submit over the tabs, and the tabs.
TEST_F(CommandLabelsTest, FlowReview) {
  std::shared_ptr<StitchFlowEditController> review;
  everyLanguage("flow_review", [&]() -> QWidget& {
    if (review) review->removeFromParent();
    review = platform::makeScreen<StitchFlowEditController>();
    root->addChild(review);
    review->view()->setParent(&rootView);
    review->view()->setGeometry(rootView.rect());
    review->view()->show();
    widget_test::settle();
    check(*review->view());
    return rootView;
  });
}

// The custom alerts the screens raise, with their buttons as they pair them.
TEST_F(CommandLabelsTest, AlertButtons) {
  const std::vector<std::vector<std::string>> alerts = {
      {"Ignore", "Undo"}, {"no", "yes"}, {"cancel", "toSystemSetting"}, {"btn_quit", "stitching_re-do"},
      {"btn_quit", "view_results"}, {"confirm"}, {"ok"}, {"stitching_re-do", "btn_quit", "cancel"}};
  for (std::size_t i = 0; i < alerts.size(); ++i) {
    const auto& keys = alerts[i];
    everyLanguage("alert_" + std::to_string(i), [&]() -> QWidget& {
      std::vector<CustomAlertButtonConfig> buttons;
      for (const auto& key : keys) buttons.push_back({localized(key), QColor(Qt::black), systemFont(18), {}});
      if (buttons.size() == 3) {
        CustomAlertHelper::showWithMultipleButtons(std::nullopt, localized("stitching_exit"), buttons, *root, 0.7);
      } else {
        CustomAlertHelper::show(std::nullopt, localized("cancel_confirm"), buttons.front(),
                                buttons.size() > 1 ? std::optional(buttons.back()) : std::nullopt, *root, 0.7);
      }
      widget_test::settle();
      check(*CustomAlertHelper::currentMask());
      return rootView;
    });
  }
}

}  // namespace
}  // namespace vantelle
