/*
 * Runs the video capture screen: it sets up camera, motion updates and engine, and keeps one
 * VideoControls state that publish hands to the display. Camera frames go straight to the
 * pipeline, whose events return on the main queue and change the controls, the hints or the
 * preview; taps travel the other way, as requests the pipeline may refuse. The outcome leaves
 * through callbacks_, as a finished, cancelled or switched capture. setUpCamera ends in initSDK
 * because the engine's frame size is known only once the camera format is chosen.
 */
#include "StitchModules/Managers/VideoScreenModel.h"

#include <filesystem>
#include <limits>

#include <fmt/format.h>

#include "StitchModules/Managers/VideoTaskFiles.h"
#include "Tools/CaptureDeviceFormats.h"
#include "Utils/Console.h"
#include "Utils/CountdownTime.h"
#include "Utils/HostNotifications.h"
#include "Utils/ImageUtils.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/Log.h"
#include "Utils/LogReporter.h"
#include "Utils/NotificationNames.h"
#include "Utils/PlaceholderText.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/Files.h"

#include <opencv2/imgcodecs.hpp>

namespace vantelle {
namespace {

namespace fs = std::filesystem;
using platform::SessionPreset;

std::string localized(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

// A hint of the engine's warning level: "missing_tips" shows as one.
constexpr int kWarningLevel = 1;

}  // namespace

// Built in two steps because the pipeline holds the model weakly as its event receiver, which
// needs a shared_ptr that already exists. The other methods rely on pipeline_ being set here.
std::shared_ptr<VideoScreenModel> VideoScreenModel::make(std::shared_ptr<VideoStitchEngine> engine) {
  std::shared_ptr<VideoScreenModel> model(new VideoScreenModel(engine));
  model->pipeline_ =
      VideoFramePipeline::make(std::move(engine), platform::makeSerialQueue("com.quennet.videosamplequeue"), model);
  return model;
}

VideoScreenModel::VideoScreenModel(std::shared_ptr<VideoStitchEngine> engine)
    : engine_(std::move(engine)), camera_(defaultBackCamera()) {}

VideoScreenModel::~VideoScreenModel() {
  LogReporter::shared().onTaggedLog("SDK_Lifecycle", "VideoStitchCamera deinit");
  platform::NotificationCenter::shared().removeObserver(countdownObserver_);
  // Frames still queued then take no new shot or undo while the pipeline waits for its detachment.
  pipeline_->abandonTask();
  // Detaching the output waits for a frame in the pipeline's hands, except on the sample queue itself:
  // so it is detached there, after the frames already queued, and the pipeline (its buffers, its engine
  // and the queue) goes there too once that has run. The main thread waits for none of it.
  platform::Executor& queue = *pipeline_->queue();
  // The queue reference above is taken before this move, which leaves pipeline_ empty.
  auto detach = [output = output_, pipeline = std::move(pipeline_)] { output->setSampleBufferDelegate({}, nullptr); };
  if (queue.isCurrent()) {
    detach();
    return;
  }
  // The queue is not touched after this: the task may end it, on its own thread, at once.
  queue.post(std::move(detach));
}

// The single-photo callback is also copied into the pipeline, which calls it on the sample queue;
// the other callbacks are called from this class.
void VideoScreenModel::setCallbacks(VideoScreenCallbacks callbacks) {
  callbacks_ = std::move(callbacks);
  pipeline_->setPhotoRelay(callbacks_.takeSinglePhotoCallback);
}

// The display is a plain pointer that is not owned, so it must be reset to null before the display
// goes. A new display gets the current controls at once; without one the state still changes,
// unseen.
void VideoScreenModel::setDisplay(VideoScreenDisplay* display) {
  display_ = display;
  publish();
}

void VideoScreenModel::publish() {
  if (display_) display_->controlsChanged(controls_);
}

void VideoScreenModel::showAlert(std::string message, AlertTitleColor color) {
  if (display_) display_->showAlert({std::move(message), VideoAlertButton{localized("confirm"), color, {}}, std::nullopt});
}

std::vector<std::string> VideoScreenModel::photoPaths() const {
  std::vector<std::string> paths;
  for (const VideoShot& shot : pipeline_->shots()) paths.push_back(shot.path);
  return paths;
}

void VideoScreenModel::viewDidLoad() {
  LogReporter::shared().onTaggedLog("SDK_Lifecycle", "VideoStitchCamera init");
  countdownObserver_ = platform::NotificationCenter::shared().addObserver(
      NotificationNames::countdown, nullptr,
      [weak = weak_from_this(), main = platform::mainExecutor()](const platform::Notification& notification) {
        const std::optional<std::int64_t> seconds = countdownTime(notification.userInfo);
        // The value arrives with 64 bits and is passed on as int. One that does not fit, such as
        // 3000000000, is dropped rather than turned into another number.
        if (!seconds || *seconds < std::numeric_limits<int>::min() || *seconds > std::numeric_limits<int>::max()) return;
        // Hopping to the main queue keeps the controls' changes there, whichever thread posts the
        // notification.
        main->post([weak, seconds = static_cast<int>(*seconds)] {
          if (const auto self = weak.lock()) self->countdownReceived(seconds);
        });
      });
}

void VideoScreenModel::startMagnetometerUpdates() {
  cm_ = std::make_unique<platform::MotionManager>();
  if (!cm_->isMagnetometerAvailable()) {
    printLine("\nCurrent device is not supported.\n");
    return;
  }
  // The model owns cm_, so the handler holds the model weakly to avoid a cycle that would keep
  // both alive.
  cm_->startDeviceMotionUpdates(platform::mainExecutor(), [weak = weak_from_this()](
                                                             const std::optional<platform::DeviceMotion>& motion,
                                                             const std::optional<platform::Error>& error) {
    const auto self = weak.lock();
    if (!self) return;
    if (error) {
      Log::log(error->localizedDescription, "Coremotion error", LogType::error);
      return;
    }
    if (motion) self->motionUpdated(*motion);
  });
}

// The tilt check counts only before a task, with no photos and nothing running; otherwise the
// start button is set back to enabled. Samples arrive constantly, so the controls are published
// only when something changed. The engine gets the sample in either case.
void VideoScreenModel::motionUpdated(const platform::DeviceMotion& motion) {
  bool enabled = true;
  if (pipeline_->shotCount() == 0 && !pipeline_->isStartStitching() && display_) {
    enabled = display_->sensorChecked(motion, settings.yawValue, settings.pitchValue);
  }
  const std::string image = enabled ? "record" : "disable";
  if (controls_.startButtonEnabled != enabled || controls_.startButtonImage != image) {
    controls_.startButtonEnabled = enabled;
    controls_.startButtonImage = image;
    publish();
  }
  engine_->updateSensor(motion, true);
}

void VideoScreenModel::checkCameraPermissions() {
  const auto discovery = platform::captureDeviceDiscovery();
  switch (discovery->authorizationStatus()) {
    case platform::AuthorizationStatus::authorized:
      setUpCamera();
      return;
    case platform::AuthorizationStatus::notDetermined:
      // The answer may come on another thread and after the screen has gone, hence the hop to the
      // main queue and the weak reference. A refusal leaves the screen without a camera session.
      discovery->requestAccess([weak = weak_from_this(), main = platform::mainExecutor()](bool granted) {
        if (!granted) return;
        main->post([weak] {
          if (const auto self = weak.lock()) self->setUpCamera();
        });
      });
      return;
    case platform::AuthorizationStatus::denied:
    case platform::AuthorizationStatus::restricted:
      return;
  }
}

// Each early return leaves the engine uninitialised and no session stored. The ultra-wide camera
// replaces the default back camera only when the setting asks for it and the device has one.
void VideoScreenModel::setUpCamera() {
  const auto session = platform::CaptureSession::make();
  const auto discovery = platform::captureDeviceDiscovery();
  if (settings.isVideoWideAngle) {
    if (auto ultraWide = discovery->defaultDevice(platform::CaptureDeviceType::builtInUltraWideCamera,
                                                  platform::CaptureDevicePosition::back)) {
      camera_ = std::move(ultraWide);
    }
  }
  if (!discovery->defaultVideoDevice() || !camera_) return;
  auto made = platform::CaptureDeviceInput::make(camera_);
  if (const auto* error = std::get_if<platform::Error>(&made)) {
    printLine(error->localizedDescription);
    return;
  }
  const auto input = std::get<std::shared_ptr<platform::CaptureDeviceInput>>(std::move(made));
  // The largest supported preset wins: 3840 x 2160, then 1920 x 1080, with 1280 x 720 as the
  // fallback that is not checked.
  SessionPreset preset = SessionPreset::hd1280x720;
  if (camera_->supportsSessionPreset(SessionPreset::hd4K3840x2160)) {
    preset = SessionPreset::hd4K3840x2160;
  } else if (camera_->supportsSessionPreset(SessionPreset::hd1920x1080)) {
    preset = SessionPreset::hd1920x1080;
  }
  session->setSessionPreset(preset);
  const platform::VideoDimensions chosen = platform::dimensions(preset);
  updateFormatWithPreferredVideoSpec(*camera_, {20, cv::Size2d(chosen.width, chosen.height)});
  if (session->canAddInput(*input)) session->addInput(input);
  if (session->canAddOutput(*output_)) {
    // The pipeline packs NV12 frames, so the output has to deliver that format.
    output_->setPixelFormat(platform::PixelFormat::nv12);
    // A stitch can hold the sample queue for longer than a frame lasts; late frames are discarded
    // instead of piling up behind it.
    output_->setAlwaysDiscardsLateVideoFrames(true);
    // Delivery on the pipeline's own queue is what lets captureOutput use its frame fields without
    // a lock.
    output_->setSampleBufferDelegate(pipeline_, pipeline_->queue());
    session->addOutput(output_);
  }
  previewLayer_->setVideoGravity(platform::VideoGravity::resizeAspectFill);
  previewLayer_->setSession(session);
  // Starting a session blocks until it runs, so it is done off the main thread; the task holds the
  // session meanwhile.
  platform::globalQueue(platform::QualityOfService::background)->post([session] { session->startRunning(); });
  session_ = session;
  // The engine sees the frames upright: the short side of the landscape frames is its width. They are
  // as large as the camera's format under the preset, which a camera that has no format of the
  // preset's size keeps its own.
  const platform::VideoDimensions frames = camera_->activeFormatDimensions();
  // For a 3840 x 2160 format this passes 2160 and 3840; the pipeline swaps them back and accepts
  // frames of 3840 x 2160 only.
  initSDK(frames.height, frames.width);
}

// Waits for the sample queue while the engine is set up. A code of 300 or more shows its message
// inside the system error text, 200 to 299 shows the message alone, and a lower code shows
// nothing.
void VideoScreenModel::initSDK(std::int32_t previewWidth, std::int32_t previewHeight) {
  const int code = pipeline_->initEngine(previewWidth, previewHeight);
  const bool chinese = LocalizationHelper::shared().language() == CameraSDKLanguage::Chinese;
  const std::string message = engine_->errorMessage(code, chinese);
  if (code >= 300) {
    showAlert(fillPlaceholders(localized("system_error"), {message}), AlertTitleColor::blue);
  } else if (code >= 200) {
    showAlert(message, AlertTitleColor::blue);
  }
}

void VideoScreenModel::viewDidDisappear() {
  // This waits until the queue has run the engine's stop; the camera session is stopped
  // afterwards, in the background.
  pipeline_->stopEngine();
  if (cm_) {
    cm_->stopDeviceMotionUpdates();
    cm_.reset();
  }
  if (session_) {
    platform::globalQueue(platform::QualityOfService::background)->post([session = session_] { session->stopRunning(); });
  }
}

void VideoScreenModel::didStartTakePhoto() {
  // The second tap of a double tap would open another task and leave the first one's folder empty:
  // with a busy sample queue the first start may still wait for the engine, with an idle one it has
  // long been made. A deliberate tap later still begins a new task.
  if (pipeline_->isStartingTask() || !startTaps_.shouldExecute("start", kDefaultDebounceInterval)) return;
  // The start button stays visible for now: shotFinished replaces it with the stop switch after
  // the first shot.
  controls_.guideDrawVisible = true;
  publish();
  const std::string name = taskFolderName(platform::mainExecutor()->clock().wallNow());
  const fs::path parent = ImageUtils::imageFolder().value_or("");
  // A folder that cannot be made shows in the engine's refusal to start there.
  const fs::path folder = createTaskFolder(parent, name).value_or(parent / name);
  // The trailing slash is needed because file names are appended to this path as plain text, as in
  // cachePath + "preview.jpg".
  pipeline_->startTask(folder.string() + "/", settings.stitchingMaxCount);
  LogReporter::shared().onTaggedLog("SDK_UI", "VideoStitch start");
}

// This is only a request; the controls change in undoFinished, once the pipeline has dealt with
// it.
void VideoScreenModel::didUndoPhoto() {
  if (pipeline_->requestUndo()) LogReporter::shared().onTaggedLog("SDK_UI", "VideoStitch retake");
}

// True means that shooting has ended and the controls offer finishing instead of undo. Nothing is
// handed to the host yet: that happens in finishTakePhoto. On false the task and the controls stay
// as they are.
bool VideoScreenModel::stopSwitchValueChanged() {
  switch (pipeline_->requestStop(settings.stitchingMinCount)) {
    case VideoFramePipeline::StopAnswer::noPhotos:
      return false;
    case VideoFramePipeline::StopAnswer::belowMinimum:
      showAlert(fillPlaceholders(localized("stitching_min_count"), {settings.stitchingMinCount}), AlertTitleColor::blue);
      return false;
    case VideoFramePipeline::StopAnswer::accepted:
      controls_.stopSwitchVisible = false;
      controls_.finishButtonVisible = true;
      controls_.undoButtonVisible = false;
      controls_.guideTakeVisible = false;
      controls_.guideDrawVisible = false;
      publish();
      return true;
  }
  // Each answer returns above; this line covers the path the compiler cannot rule out.
  return false;
}

// The photo list is copied first, and an empty one ends the call before anything is stopped or
// reported.
void VideoScreenModel::finishTakePhoto() {
  const std::vector<std::string> photos = photoPaths();
  if (photos.empty()) return;
  LogReporter::shared().onTaggedLog("SDK_UI", "VideoStitch finished");
  // Waits for the queue, so the files below are read only after the engine's stop has returned.
  pipeline_->stopEngine();
  const std::string cachePath = pipeline_->cachePath();
  std::string info;
  // An unreadable info file does not lose the capture: the error is logged and the photos are
  // still submitted, with the info text made from an empty string.
  if (const std::error_code error = platform::readFile(cachePath + "info.json", info)) {
    info.clear();
    LogReporter::shared().onTaggedLog("SDK_Error", "VideoStitch info.json not readable: " + error.message());
  }
  if (callbacks_.endTakePhotoCallback) {
    callbacks_.endTakePhotoCallback(photos, cachePath + "preview.jpg", stitchingInfoText(info));
  }
}

// Without photos there is nothing to lose, so the screen closes at once; otherwise the user has to
// confirm, and "no" just closes the alert.
void VideoScreenModel::cancelClick() {
  Log::log("", "CancelClicked", LogType::info);
  if (pipeline_->shotCount() == 0) {
    closeScreen();
    return;
  }
  if (!display_) return;
  display_->showAlert({localized("cancel_confirm"), VideoAlertButton{localized("no"), AlertTitleColor::dark, {}},
                       VideoAlertButton{localized("yes"), AlertTitleColor::blue, [weak = weak_from_this()] {
                                          if (const auto self = weak.lock()) self->closeScreen();
                                        }}});
}

// The list is read once, so the notification and the callback name the same photos; the
// notification goes first.
void VideoScreenModel::closeScreen() {
  const std::vector<std::string> photos = photoPaths();
  postCloseCallbackNotification(photos);
  if (callbacks_.cancelTakePhotoCallback) callbacks_.cancelTakePhotoCallback(photos);
}

// A positive value is shown as it is. Zero counts as the end only if a countdown was on show:
// after 2, 1, 0 the alert appears once, and a second 0 is ignored because the field is already
// empty. A negative value changes nothing.
void VideoScreenModel::countdownReceived(int seconds) {
  printLine(fmt::format("Received FCountdownNotification: {}", seconds));
  if (seconds > 0) {
    controls_.countdown = seconds;
    publish();
    return;
  }
  if (seconds < 0 || !controls_.countdown) return;
  controls_.countdown.reset();
  publish();
  if (!display_) return;
  display_->showPlatformAlert(localized("task_countdown_end"), localized("confirm"), [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    // A timeout reports an end without photos or paths, even if the task holds some, and only once
    // the user confirms the alert.
    if (self->callbacks_.endTakePhotoCallback) self->callbacks_.endTakePhotoCallback({}, "", "");
    postTimeoutExitNotification();
  });
}

void VideoScreenModel::changeTakeMode() {
  if (callbacks_.changeTakeModeCallBack) callbacks_.changeTakeModeCallBack(true);
}

void VideoScreenModel::frameTracked(std::vector<float> status) {
  // The first value tells whether the frame was tracked and the second is a code for the hint.
  // Both are read before the status is moved to the display. A status of just {1} gives code 0 and
  // shows no hint; one that starts with 0 shows "missing_tips".
  const bool tracked = !status.empty() && status[0] == 1;
  const int code = tracked && status.size() > 1 ? static_cast<int>(status[1]) : 0;
  if (!display_) return;
  display_->updateDrawData(std::move(status));
  if (!tracked) {
    display_->hintGuideMessage(localized("missing_tips"), kWarningLevel);
  } else if (code != 0) {
    display_->callbackSDKError(code);
  }
}

void VideoScreenModel::engineRefused(int code) {
  if (display_) display_->callbackSDKError(code);
}

// Also runs after a refused shot, when the count and the preview are those of the photos already
// held.
void VideoScreenModel::shotFinished(std::size_t count) {
  controls_.stopSwitchVisible = true;
  controls_.startButtonVisible = false;
  controls_.takeCount = static_cast<int>(count);
  publish();
  reloadPanorama();
}

void VideoScreenModel::undoFinished(std::size_t count) {
  controls_.takeCount = static_cast<int>(count);
  // At 0 the task is over and its folder deleted, so the thumbnail is cleared and the start button
  // returns. Going from 3 to 2 keeps the controls and loads the preview again from the task's
  // folder.
  if (count == 0) {
    controls_.stopSwitchVisible = false;
    controls_.guideDrawVisible = false;
    controls_.startButtonVisible = true;
    if (display_) display_->showPanorama(cv::Mat());
  }
  publish();
  if (count > 0) reloadPanorama();
}

void VideoScreenModel::reloadPanorama() {
  const cv::Mat preview = cv::imread(pipeline_->cachePath() + "preview.jpg", cv::IMREAD_COLOR);
  // imread gives an empty image for a missing or unreadable file; the picture on show then stays,
  // since passing an empty one would clear it.
  if (!preview.empty() && display_) display_->showPanorama(preview);
}

void VideoScreenModel::photoLimitReached(int maxCount) {
  // The number shown is the limit the task was started with, which a later change of the setting
  // does not alter.
  showAlert(fillPlaceholders(localized("stitching_max_count"), {maxCount}), AlertTitleColor::dark);
}

}  // namespace vantelle
