/*
 * Presents a finished capture as two child screens, video and images, that take turns under a
 * switch. Taps go to the review model, which answers through the display methods at the end, such
 * as showTab and showProgress. Loading keeps a fixed order: both children get the capture, the
 * controls are built, the images tab is shown, and progress observation starts last. Positions are
 * worked out in viewDidLayoutSubviews alone; the slide animation only changes slideOffset_ and
 * runs that layout again.
 */
#include "StitchModules/Controllers/StitchFlowEditController.h"

#include <chrono>
#include <cmath>

#include "StitchModules/Controllers/ProgressAlertView.h"
#include "StitchModules/Controllers/SegmentSwitchView.h"
#include "StitchModules/Controllers/StitchFlowPuzzleController.h"
#include "StitchModules/Controllers/StitchFlowVideoController.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/LogReporter.h"
#include "View/Colors.h"
#include "View/CustomAlertHelper.h"
#include "View/Fonts.h"
#include "platform/qt/Button.h"
#include "platform/qt/HostWindow.h"
#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr int kButtonTop = 20;     // under the safe area's top
constexpr int kButtonSide = 16;    // from the view's sides
constexpr QSize kButtonSize{60, 30};
constexpr QSize kSwitchSize{168, 32};
constexpr int kSwitchBottom = 8;   // above the safe area's bottom
constexpr int kChildTop = 50;      // under the safe area's top
constexpr int kChildBottom = 10;   // above the switch
constexpr double kOverlayAlpha = 0.7;
constexpr auto kSlide = 300ms;

std::string localized(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

// Without a host window the insets are zero, so a layout that runs before the view is in a window
// measures from the view's own edges.
QMargins safeArea(const QWidget& view) {
  const platform::HostWindow* window = platform::HostWindow::of(view);
  return window ? window->safeAreaInsets() : QMargins();
}

platform::Button* topButton(QWidget& parent, std::string_view titleKey) {
  auto* button = new platform::Button(&parent);
  button->setTitle(QString::fromStdString(localized(titleKey)));
  button->setTitleColor(Qt::white);
  return button;
}

CustomAlertButtonConfig alertButton(std::string_view titleKey, QColor color, std::function<void()> handler) {
  return {localized(titleKey), color, systemFont(18), std::move(handler)};
}

}  // namespace

// The model takes this screen as its display before the children and the view exist, so make()
// must not call back into it.
StitchFlowEditController::StitchFlowEditController()
    : model_(FlowReviewModel::make(*this)),
      videoVC_(platform::makeScreen<StitchFlowVideoController>()),
      puzzleVC_(platform::makeScreen<StitchFlowPuzzleController>()) {}

StitchFlowEditController::~StitchFlowEditController() = default;

void StitchFlowEditController::viewDidLoad() {
  LogReporter::shared().onTaggedLog("SDK_Lifecycle", "FlowStitch view results");
  platform::Layer::of(*view()).setBackgroundColor(QColor(Qt::black));
  const FlowReviewCapture& capture = model_->capture;
  // The paths go in before showChild loads a child's view: the images tab builds its thumbnail row
  // from them once, while loading.
  videoVC_->setVideoURL(capture.videoURL);
  puzzleVC_->setImages(capture.takeImages, capture.compressedImages, capture.panoramaPath);
  setupUI();
  showChild(1);
  model_->startObservingProgress();
}

void StitchFlowEditController::setupUI() {
  QWidget& root = *view();
  cancelButton_ = topButton(root, "delete");
  QObject::connect(cancelButton_, &platform::Button::clicked, this, [this] { cancelTapped(); });
  submitButton_ = topButton(root, "submit");
  QObject::connect(submitButton_, &platform::Button::clicked, this, [this] { submitTapped(); });

  segmentView_ = new SegmentSwitchView({localized("video"), localized("stitch_image")});
  segmentView_->setParent(&root);
  segmentView_->setSelectedIndex(1);
  // Assigned after the initial selection, so that selection cannot reach the model. A tap shows no
  // tab by itself; the model gets the index and answers through showTab or refuseVideoTab.
  segmentView_->onSelect = [model = std::weak_ptr<FlowReviewModel>(model_)](int index) {
    if (const auto review = model.lock()) review->selectTab(index);
  };
  viewDidLayoutSubviews();
}

void StitchFlowEditController::viewDidLayoutSubviews() {
  // The switch is created after both buttons, so this one test covers all three when a layout
  // comes before setupUI.
  if (!segmentView_) return;
  const QWidget& root = *view();
  const QMargins insets = safeArea(root);
  const int top = insets.top() + kButtonTop;
  cancelButton_->setGeometry(QRect(QPoint(kButtonSide, top), kButtonSize));
  submitButton_->setGeometry(QRect(QPoint(root.width() - kButtonSide - kButtonSize.width(), top), kButtonSize));
  segmentView_->setGeometry(QRect(QPoint((root.width() - kSwitchSize.width()) / 2,
                                         root.height() - insets.bottom() - kSwitchBottom - kSwitchSize.height()),
                                  kSwitchSize));
  // Comes after the switch is placed, because childFrame measures up to it. Adding slideOffset_
  // keeps a resize in mid-slide from jumping the tab to its final place.
  if (shownChild_) shownChild_->view()->setGeometry(childFrame().translated(slideOffset_, 0));
}

QRect StitchFlowEditController::childFrame() const {
  const QWidget& root = *viewIfLoaded();
  const int top = safeArea(root).top() + kChildTop;
  // With a top inset of 47 and the switch at y 770, the tab starts at 97 and is 770 - 10 - 97 =
  // 663 high; a very low view gives 0 instead of a negative height.
  return {0, top, root.width(), std::max(0, segmentView_->geometry().top() - kChildBottom - top)};
}

void StitchFlowEditController::showChild(int index) {
  QWidget& root = *view();
  // Walks a copy, since removeFromParent changes the list of children. The removed screens live on
  // through videoVC_ and puzzleVC_.
  for (const auto& child : std::vector(children())) {
    child->removeFromParent();
    if (QWidget* old = child->viewIfLoaded()) {
      // A widget without a parent is a top-level window in Qt, so it is hidden before it is
      // detached.
      old->hide();
      old->setParent(nullptr);
    }
  }
  // A slide still running would go on writing its own offset into slideOffset_ and move the new
  // tab.
  if (slide_) slide_->stop();
  shownChild_ = index == 0 ? std::shared_ptr<platform::Screen>(videoVC_) : std::shared_ptr<platform::Screen>(puzzleVC_);
  addChild(shownChild_);
  QWidget* shown = shownChild_->view();
  shown->setParent(&root);
  // Qt stacks only siblings this way, so the parent is set first; the switch then stays above the
  // sliding tab.
  shown->stackUnder(segmentView_);
  // Video slides in from the left, images from the right.
  const int offset = index == 0 ? -root.width() : root.width();
  slideOffset_ = offset;
  // Places the tab at its starting offset before it becomes visible, otherwise it could flash at
  // its old position.
  viewDidLayoutSubviews();
  shown->show();
  slide_ = platform::ViewAnimation::start(*this, kSlide, [this, offset](double progress) {
    // On a 390 wide view the images tab starts at 390, is at 195 at half progress and ends at
    // exactly 0.
    slideOffset_ = static_cast<int>(std::lround(offset * (1 - progress)));
    viewDidLayoutSubviews();
  });
}

void StitchFlowEditController::submitTapped() { model_->submitTapped(); }

void StitchFlowEditController::cancelTapped() {
  // The buttons hold the model weakly, so one tapped after the review is gone does nothing.
  const std::weak_ptr<FlowReviewModel> model = model_;
  CustomAlertHelper::showWithMultipleButtons(
      std::nullopt, localized("stitching_exit"),
      {alertButton("stitching_re-do", Qt::black,
                   [model] {
                     if (const auto review = model.lock()) review->redo();
                   }),
       alertButton("btn_quit", Qt::black,
                   [model] {
                     if (const auto review = model.lock()) review->quit();
                   }),
       alertButton("cancel", colorFromHex("#3095FF"), {})},
      *this, kOverlayAlpha);
}

void StitchFlowEditController::showProgress(std::int64_t current, std::int64_t total) {
  // The first call creates the overlay and later ones only update it. The QPointer also turns null
  // if the overlay is destroyed elsewhere, and then a new one is made.
  if (!progressAlert_) {
    progressAlert_ = new ProgressAlertView;
    progressAlert_->show(*view());
  }
  progressAlert_->updateProgress(current, total);
}

void StitchFlowEditController::hideProgress() {
  if (!progressAlert_) return;
  progressAlert_->hide();
  progressAlert_ = nullptr;
}

void StitchFlowEditController::showTab(int index) {
  segmentView_->setSelectedIndex(index);
  showChild(index);
}

void StitchFlowEditController::refuseVideoTab() {
  CustomAlertHelper::show(std::nullopt, localized("video_preview_not_supported"),
                          alertButton("confirm", Qt::black, {}), std::nullopt, *this, kOverlayAlpha);
}

void StitchFlowEditController::dismissContainer() { dismiss(true); }

void StitchFlowEditController::dismissStack() {
  // Dismissing from the window's root screen closes the whole stack, unlike dismissContainer,
  // which starts from this screen. Without a window or a root nothing happens.
  const platform::HostWindow* window = platform::HostWindow::of(*view());
  if (platform::Screen* root = window ? window->rootScreen() : nullptr) root->dismiss(true);
}

}  // namespace vantelle
