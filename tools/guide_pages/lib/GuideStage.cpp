#include "GuideStage.h"


#include <QCoreApplication>

#include "GuideArt.h"
#include "StitchModules/Controllers/ProgressAlertView.h"
#include "StitchModules/Controllers/StitchCameraViewController.h"
#include "StitchModules/Controllers/StitchFlowEditController.h"
#include "StitchModules/Controllers/StitchFlowUIManager.h"
#include "StitchModules/Controllers/StitchFlowViewController.h"
#include "StitchModules/Controllers/StitchVideoViewController.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "StitchModules/Views/AngleAnimationView.h"
#include "StitchModules/Views/CountdownView.h"
#include "StitchModules/Views/InstructionsModel.h"
#include "StitchModules/Views/PolygonView.h"
#include "View/HomePaddingLabel.h"
#include "View/ScreenMetrics.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/net/UrlSession.h"
#include "platform/qt/Button.h"
#include "platform/qt/CameraPreviewView.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"
#include "platform/qt/Screen.h"
#include "platform/qt/ViewHierarchy.h"

namespace guide_pages {
namespace {

constexpr QSize kScreen{390, 844};
const QMargins kSafeArea{0, 47, 0, 34};

// A tracking status of the video engine holding still on its way to the next target: a 180 x 320
// working image, the guide point in the middle, the target dot 50 working pixels to the right, the
// ring 60 % full.
std::vector<float> holdingStill() {
  std::vector<float> status(29, 0);
  status[0] = 1;     // tracked
  status[3] = 0.6f;  // hold-still progress
  status[4] = 180;
  status[5] = 320;
  status[6] = 26;  // tolerance
  status[7] = 90;  // guide point
  status[8] = 160;
  status[25] = 90;  // current centre
  status[26] = 160;
  status[27] = 140;  // target
  status[28] = 160;
  return status;
}

}  // namespace

GuideStage::GuideStage()
    : camera_(platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera, "wide")),
      discovery_(std::make_shared<platform::CaptureDeviceDiscovery>(
          std::vector<std::shared_ptr<platform::CaptureDevice>>{camera_}, platform::AuthorizationStatus::authorized,
          [] { return true; })) {
  // The screens open their instructions once per app version; the pages are drawn without them.
  if (QCoreApplication::applicationVersion().isEmpty()) QCoreApplication::setApplicationVersion("guide-pages");
  for (const Mode mode : {Mode::classic, Mode::video, Mode::flow}) {
    platform::UserDefaults::shared().setString(vantelle::guideVersionKey(guideType(mode)),
                                               QCoreApplication::applicationVersion().toStdString());
  }
  window_.resize(kScreen);
  window_.setSafeAreaInsets(kSafeArea);
  window_.show();
  vantelle::recordHostMetrics(window_);
  root_ = platform::makeScreen<platform::Screen>();
  platform::Layer::of(*root_->view()).setBackgroundColor(QColor(Qt::black));
  window_.setRootScreen(root_);
  settle();
}

GuideStage::~GuideStage() {
  clear();
  window_.setRootScreen(nullptr);
  settle();
}

void GuideStage::settle() {
  int quietRounds = 0;
  for (int round = 0; round < 1000 && quietRounds < 2; ++round) {
    QCoreApplication::processEvents(QEventLoop::AllEvents);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    quietRounds = mainQueue_->drain() == 0 ? quietRounds + 1 : 0;
  }
}

void GuideStage::embed(const std::shared_ptr<platform::Screen>& screen) {
  clear();
  embedded_ = screen;
  root_->addChild(screen);
  QWidget& rootView = *root_->view();
  screen->view()->setParent(&rootView);
  screen->view()->setGeometry(rootView.rect());
  screen->view()->show();
  settle();
}

void GuideStage::clear() {
  if (!embedded_) return;
  embedded_->view()->hide();
  embedded_->removeFromParent();
  embedded_.reset();
  settle();
}

ScreenCrop GuideStage::shoot(QRect area, QWidget* previewArea) {
  settle();
  QWidget& view = *root_->view();
  // Without a real camera the previews stay empty: a shelf takes their place, under every control.
  std::vector<QWidget*> previews;
  // (The widget classes have no meta-object of their own, so findChildren cannot tell them apart.)
  for (QWidget* widget : view.findChildren<QWidget*>()) {
    if (dynamic_cast<platform::CameraPreviewView*>(widget) && widget->isVisibleTo(&view)) previews.push_back(widget);
  }
  std::vector<QWidget*> shelves;
  const auto placeShelf = [&](QWidget& parent, QRect place) {
    auto* shelf = new platform::ImageView(&parent);
    shelf->setImage(shelfPicture(place.size(), 4, 5));
    shelf->setGeometry(place);
    shelf->lower();
    shelf->show();
    shelves.push_back(shelf);
  };
  for (QWidget* preview : previews) {
    placeShelf(*preview->parentWidget(), preview->geometry());
    preview->hide();
  }
  if (previewArea && previews.empty()) placeShelf(*previewArea, previewArea->rect());
  settle();
  ScreenCrop crop{view.grab(area).toImage(), {}};
  for (QWidget* shelf : shelves) delete shelf;
  for (QWidget* preview : previews) preview->show();

  for (QWidget* widget : view.findChildren<QWidget*>()) {
    const auto* button = dynamic_cast<platform::Button*>(widget);
    if (!button) continue;
    const QRect place(button->mapTo(&view, QPoint()), button->size());
    if (button->isVisibleTo(&view) && !button->text().isEmpty() && area.intersects(place)) {
      crop.labels.push_back(button->text().toStdString());
    }
  }
  return crop;
}

std::vector<ScreenCrop> GuideStage::crops(Picture picture) {
  const int W = kScreen.width();
  const int H = kScreen.height();
  switch (picture) {
    case Picture::standAtShelf:
    case Picture::overlappingShots:
      return {};

    case Picture::photoSeriesHintBox: {
      // After a photo: the engine's answer for a view that overlaps the last shot enough, drawn by the
      // screen as it draws every answer. The shutter takes taps once the phone is also held steady,
      // undo and submit once a photo is taken: shown so.
      auto screen = platform::makeScreen<vantelle::StitchCameraViewController>(vantelle::CameraConfig{}, "guide");
      embed(screen);
      vantelle::CVCallbackModel answer;
      answer.handleType = vantelle::CVHandlerType::track;
      answer.requestedType = vantelle::CVHandlerType::track;
      answer.isValidHintLines = true;
      answer.hasHint = true;
      answer.hintOverlap = 60;
      answer.hintPoints = {170, 330, 350, 322, 352, 598, 172, 606};
      answer.hintLineWidth = 360;
      answer.hintLineHeight = 640;
      screen->model().success(answer);
      settle();
      for (platform::Button* button : {screen->takeButton(), screen->retakeButton(), screen->finishButton()}) {
        button->setEnabled(true);
        platform::setViewAlpha(*button, 1.0);
      }
      return {shoot({0, 380, W, H - 380}, screen->cameraView())};
    }

    case Picture::videoStart:
    case Picture::videoRing:
    case Picture::videoStopFinish: {
      auto screen = platform::makeScreen<vantelle::StitchVideoViewController>();
      embed(screen);
      screen->initViewController();
      settle();
      if (picture == Picture::videoStart) return {shoot({0, 504, W, H - 504})};
      // Shooting: after the second photo the model swaps the start button for the switch with the
      // count; the ring fills while the phone holds still, the dot marks the next target.
      screen->model().shotFinished(2);
      screen->showPanoImage()->updateImage(shelfPicture({640, H}, 4, 5));  // the two photos so far
      screen->guideDraw()->show();
      screen->guideDraw()->updateDrawData(holdingStill());
      settle();
      if (picture == Picture::videoRing) return {shoot({0, 250, W, 370})};
      std::vector<ScreenCrop> both{shoot({0, H - 190, W, 190})};
      // Slid, with enough photos: the screen then shows the check mark alone (as the model's accepted
      // stop does: switch, undo and drawing hidden).
      screen->guideDraw()->hide();
      screen->stopSwitch()->hide();
      screen->undoButton()->hide();
      screen->finishButton()->show();
      both.push_back(shoot({0, H - 190, W, 190}));
      return both;
    }

    case Picture::flowRecord:
    case Picture::flowStopSubmit: {
      auto screen = platform::makeScreen<vantelle::StitchFlowViewController>();
      const std::filesystem::path folder = folder_.path().toStdString();
      screen->services.caches = folder / "caches";
      screen->services.settings =
          vantelle::FlowStitchConfigManager::create(folder / "documents", platform::UrlSession::shared(), "");
      embed(screen);
      if (picture == Picture::flowRecord) return {shoot({0, 530, W, H - 530})};
      vantelle::StitchFlowContext recording;
      recording.recording = vantelle::RecordingContext{};
      recording.recording->formatTime = "00:00:12";
      screen->screenModel()->handleStateChange(vantelle::StitchFlowPhase::recording, recording);
      std::vector<ScreenCrop> both{shoot({0, H - 210, W, 210})};
      // The review that opens when the panorama is ready: its top bar.
      auto review = platform::makeScreen<vantelle::StitchFlowEditController>();
      embed(review);
      both.push_back(shoot({0, 40, W, 84}));
      return both;
    }
  }
  return {};
}

}  // namespace guide_pages
