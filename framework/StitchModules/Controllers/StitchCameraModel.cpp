/*
 * Runs a photo series as a state machine: cvType_ holds the action the user has asked for,
 * withEngine_ the one the engine has yet to answer, and camera frames carry the first to the
 * second. A shot begins in startClicked, returns as a frame with full-resolution artwork, passes
 * through drive to the engine and comes back through success to takeAnswer, which stores it and
 * returns to track. An undo waits for the next frame and deletes its photo only on the answer,
 * while finish hands the series over at once. In single-photo mode the engine is bypassed and
 * success gets an answer made on the spot. load must come before startCamera, which does nothing
 * without a camera.
 */
#include "StitchModules/Controllers/StitchCameraModel.h"

#include <algorithm>
#include <filesystem>
#include <numbers>

#include <opencv2/imgproc.hpp>

#include "StitchModules/Controllers/PhotoSeriesRecords.h"
#include "Tools/StitchCV.h"
#include "Tools/StitchCamera.h"
#include "Tools/StitchMotion.h"
#include "Utils/Console.h"
#include "Utils/CountdownTime.h"
#include "Utils/ImageUtils.h"
#include "Utils/LocalizationHelper.h"
#include "Utils/Log.h"
#include "Utils/LogReporter.h"
#include "Utils/ModelFileManager.h"
#include "Utils/NotificationNames.h"
#include "Utils/NumberText.h"
#include "Utils/PlaceholderText.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/Paths.h"
#include "platform/foundation/Uuid.h"
#include "quality/api/ImageQualityEvaluatorApi.h"

namespace vantelle {
namespace {

// The engine code whose error is not reported to the host: losing track of the last shot is routine.
constexpr std::int64_t kTrackingLost = -1001;
// A higher-priority hint stays this long before a lower one may replace it.
constexpr auto kHintHold = std::chrono::seconds(1);
// The preview's height over its width.
constexpr double kPreviewRatio = 16.0 / 9.0;

std::string localized(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

void reportTagged(const std::string& tag, const std::string& message) {
  LogReporter::shared().onTaggedLog(tag, message);
}

// A model file's path, or "" when it is not among the resources.
std::string modelPath(std::string_view name, std::string_view type) {
  return ModelFileManager::getModelPath(name, type).value_or("");
}

// The hint box fill for an answer with a hint box: green from an overlap of 40, red below, both
// fading as the overlap grows.
RgbColor overlapColor(bool hasHint, std::int32_t overlap) {
  // The clamp matters at the ends: a green overlap of 126 would give 250 - 252 = -2, below zero.
  // Within the usual range an overlap of 40 gives green at 170/255, and 39 gives red at 133/255.
  const auto alpha = [](double value) { return std::clamp(value / 255, 0.0, 1.0); };
  if (hasHint && overlap >= 40) return {88.0 / 255, 1.0, 92.0 / 255, alpha(250.0 - 2.0 * overlap)};
  if (hasHint) return {1.0, 61.0 / 255, 46.0 / 255, alpha(250.0 - 3.0 * overlap)};
  return {1.0, 61.0 / 255, 46.0 / 255, 0.7};
}

std::string photoCountText(std::size_t count) {
  return fillPlaceholders(localized("%@ image(s) taken"), {static_cast<std::int64_t>(count)});
}

}  // namespace

std::shared_ptr<StitchCameraModel> StitchCameraModel::make(const CameraConfig& config, std::string sceneId) {
  // The constructor is private, so std::make_shared cannot reach it. The object has to be owned by
  // a shared_ptr because load and the dialogs hand out weak_from_this.
  return std::shared_ptr<StitchCameraModel>(new StitchCameraModel(config, std::move(sceneId)));
}

// Delegates, the timer and the observer wait for load, since weak_from_this is still empty while
// the constructor runs.
StitchCameraModel::StitchCameraModel(const CameraConfig& config, std::string sceneId)
    : mainQueue_(platform::mainExecutor()),
      cameraConfig_(config),
      settings_(photoSeriesSettings(config)),
      sceneId_(std::move(sceneId)),
      angleErrorTip_(localized("Hold the camera vertically")),
      stitchCV_(StitchCV::make()),
      isStitch_(settings_.isStitch) {
  labels_.hint = localized("Please shoot");
}

StitchCameraModel::~StitchCameraModel() {
  reportTagged("SDK_Lifecycle", "ClassicStitchCamera deinit");
  // Work that the observer has already posted to the main queue may still run after this; it holds
  // only a weak pointer and then does nothing.
  platform::NotificationCenter::shared().removeObserver(countdownObserver_);
}

void StitchCameraModel::changed() const {
  // Without a view the state has still changed and nothing is painted, so callers need not check
  // for one.
  if (const auto widgets = view()) widgets->modelChanged();
}

void StitchCameraModel::load() {
  reportTagged("SDK_Lifecycle", "ClassicStitchCamera init");
  stitchCamera_ = StitchCamera::make();
  if (settings_.isClassicWideAngle) {
    const auto ultraWide = platform::captureDeviceDiscovery()->defaultDevice(
        platform::CaptureDeviceType::builtInUltraWideCamera, platform::CaptureDevicePosition::back);
    // When the device is not found, the camera keeps what StitchCamera::make set up.
    if (ultraWide) stitchCamera_->setCamera(ultraWide);
  }
  maskTimer_ = platform::Timer::once(*mainQueue_, std::chrono::milliseconds(100), [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self || (self->settings_.maskStyle != 3 && self->settings_.maskStyle != 4)) return;
    self->isStitch_ = false;
    if (const auto widgets = self->view()) widgets->showFramingMask(self->settings_.maskStyle);
    // With isStitch_ now false the take button no longer waits for the engine's first answer, so
    // the buttons have to be worked out again.
    self->setTakeButtonState();
  });
  setupTools();
  addNotification();
  setTakeButtonState();
}

// The tracker is set up in both modes. The quality models and the engine's delegate follow only
// when stitching, as single photos never reach the engine.
void StitchCameraModel::setupTools() {
  stitchMotion_ = StitchMotion::make();
  stitchMotion_->setYawRotationValue(settings_.yawLimitValue);
  stitchMotion_->setPitchRotationValue(settings_.pitchLimitValue);
  stitchMotion_->setIsStitch(isStitch_);
  stitchMotion_->setDelegate(weak_from_this());
  stitchMotion_->keepCaremaStable(settings_.yawLimit, settings_.pitchLimit, [] { return true; });
  if (!isStitch_) return;
  if (settings_.isRunSkuSizeModel || settings_.isRunLargeAngleModel) {
    // The error text is not looked at: a model that failed to load makes every verdict -1, no dialog.
    ImageQualityEvaluatorApi::initModel(settings_.isRunSkuSizeModel ? modelPath("yolo", "onnx") : "",
                                        modelPath("yolo", "json"),
                                        settings_.isRunLargeAngleModel ? modelPath("unet", "onnx") : "");
  }
  stitchCV_->setDelegate(weak_from_this());
}

void StitchCameraModel::addNotification() {
  // The centre calls on the posting thread, which may be the host's: the work moves to the main queue.
  countdownObserver_ = platform::NotificationCenter::shared().addObserver(
      NotificationNames::countdown, nullptr,
      [weak = weak_from_this(), mainQueue = mainQueue_](const platform::Notification& notification) {
        // The notification is captured by value because the posted work can run after the centre's
        // callback has returned.
        auto work = [weak, notification] {
          if (const auto self = weak.lock()) self->countdownReceived(notification);
        };
        if (mainQueue->isCurrent()) {
          work();
        } else {
          mainQueue->post(std::move(work));
        }
      });
}

// A positive value shows or updates the countdown, zero ends it and a negative one is ignored.
// isCountdownShown_ makes the end happen once: for 3, 0, 0 the first shows 3 seconds, the second
// hides it and raises the dialog, and the third is dropped, as is a zero with no countdown before
// it.
void StitchCameraModel::countdownReceived(const platform::Notification& notification) {
  const auto seconds = vantelle::countdownTime(notification.userInfo);
  if (!seconds) return;
  printLine("Received FCountdownNotification: " + integerText(*seconds));
  if (*seconds > 0) {
    isCountdownShown_ = true;
    countdownTime_ = *seconds;
    changed();
    return;
  }
  if (*seconds < 0 || !isCountdownShown_) return;
  isCountdownShown_ = false;
  changed();
  const auto widgets = view();
  if (!widgets) return;
  widgets->showCountdownEnd(localized("task_countdown_end"), localized("confirm"), [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    platform::NotificationCenter::shared().post({NotificationNames::n2f, nullptr, {{"key", "timeoutExit"}}});
    // The photos taken so far are not handed over: an empty list, image and text tell the owner
    // that the time ran out.
    self->endTakePhotoCallback({}, cv::Mat(), "");
  });
}

void StitchCameraModel::startCamera() {
  if (!stitchCamera_) return;
  stitchCamera_->setDelegate(weak_from_this());
  stitchCamera_->start({20, captureSize(settings_.ratio)}, settings_.isCameraMix, kPreviewRatio);
}

void StitchCameraModel::stopCamera() {
  if (stitchMotion_) stitchMotion_->motionManager().stopDeviceMotionUpdates();
  if (stitchCamera_) {
    // Stopping blocks until the camera has stopped: never on the main thread.
    platform::globalQueue(platform::QualityOfService::background)->post([session = stitchCamera_->captureSession()] {
      session->stopRunning();
    });
  }
  artworkImage_ = cv::Mat();
}

// Per-frame drive -----------------------------------------------------------------------------------

void StitchCameraModel::didFetchDataOutputSampleBuffer(const cv::Mat& pixelBuffer, const cv::Mat& scaledImage,
                                                       const cv::Mat& artwork) {
  // A frame with artwork is the shot itself and goes as a take whatever cvType_ says. For other
  // frames action stays empty and cvType_ decides.
  std::optional<CVHandlerType> action;
  if (!artwork.empty()) {
    artworkImage_ = artwork;
    // This runs before the engine sees the shot, so the dialog can be up while the take is still
    // unanswered.
    qualityCheck();
    action = CVHandlerType::take;
  }
  currentScaledImage_ = scaledImage;
  if (!action) {
    switch (cvType_) {
      case CVHandlerType::track:
      case CVHandlerType::finish:
        // A finish goes out with the first frame after the tap; drive turns later ones into track
        // until it is answered.
        if (isStitch_) drive(pixelBuffer, cvType_, false);
        return;
      case CVHandlerType::take:
        if (withEngine_ == CVHandlerType::take) {
          if (isStitch_) drive(pixelBuffer, CVHandlerType::track, false);  // the shot's frame went already
          return;
        }
        // The user has tapped but the artwork has not gone to the engine yet. The frame is dropped
        // and cvType_ stays take.
        Log::log("截帧模式 返回数据 异常，取消此次拍摄", "stitchcameraVC.didfetch", LogType::error);
        return;
      case CVHandlerType::retake:
        action = CVHandlerType::retake;
        break;
    }
  }
  if (isStitch_) {
    drive(pixelBuffer, *action, !artwork.empty());
  } else {
    // The made-up answer takes the same path as an engine answer. withEngine_ is empty in this
    // mode, so nothing is settled in success and the cases there must bring cvType_ back to track
    // themselves.
    success(singlePhotoAnswer(scaledImage, *action));
  }
}

void StitchCameraModel::drive(const cv::Mat& pixelBuffer, CVHandlerType action, bool carriesArtwork) {
  // Keeps one request from being sent twice. If an undo is with the engine and cvType_ is still
  // retake, the next frame would ask for a second undo, so it goes as track. A frame with artwork
  // is exempt because the shot exists in that frame alone.
  if (withEngine_ && !carriesArtwork) action = CVHandlerType::track;
  // Set before the call, so that an answer arriving during handle already finds its request
  // pending.
  if (action != CVHandlerType::track) withEngine_ = action;
  stitchCV_->handle(pixelBuffer, action);
}

// Needs a BGR image in artworkImage_, since cvtColor throws on an empty one; the caller stores the
// artwork first.
void StitchCameraModel::qualityCheck() {
  if (!isStitch_ || !(settings_.isRunSkuSizeModel || settings_.isRunLargeAngleModel)) return;
  cv::Mat rgba;
  cv::cvtColor(artworkImage_, rgba, cv::COLOR_BGR2RGBA);
  const int verdict = ImageQualityEvaluatorApi::evaluateToInt(rgba, settings_.allowLargeAngle, settings_.minSkuSizeRatio);
  Log::log("evaluate result: " + integerText(verdict), "imageQualityEvaluator", LogType::info);
  std::string titleKey;
  std::string messageKey;
  // A verdict counts only when its own model is switched on. With just the size model running, a 2
  // raises no dialog, and neither does any value other than 1 or 2.
  if (verdict == 2 && settings_.isRunLargeAngleModel) {
    titleKey = "Large Angle!";
    messageKey = "Do you want to undo and retake the image?\nTip: Take a step down the aisle after each image is taken";
  } else if (verdict == 1 && settings_.isRunSkuSizeModel) {
    titleKey = "Faraway!";
    messageKey = "Do you want to undo and retake the image?\nTip: Fill the entire shelf height in your camera frame";
  } else {
    return;
  }
  const auto widgets = view();
  if (!widgets) return;
  std::string title = localized(titleKey);
  PhotoSeriesAlert alert;
  if (!title.empty()) alert.title = std::move(title);
  alert.message = localized(messageKey);
  alert.left = PhotoSeriesAlert::Button{localized("Ignore"), false, {}};
  alert.right = PhotoSeriesAlert::Button{localized("Undo"), true, [weak = weak_from_this(), verdict] {
                                           const auto self = weak.lock();
                                           if (!self) return;
                                           // This only requests the undo: the photo goes once a
                                           // later frame has been answered, so eventCallBack runs
                                           // while it is still in the series.
                                           self->retakeClicked();
                                           self->eventCallBack(verdict, 0);
                                         }};
  widgets->showAlert(std::move(alert));
}

// Engine answers -----------------------------------------------------------------------------------

void StitchCameraModel::success(const CVCallbackModel& model) {
  // The match is on the requested type and not on the handled one. With a take pending, the answer
  // to an earlier track frame does not settle it, but an answer to the take that was handled as a
  // reset does.
  const bool settles = withEngine_ && model.requestedType == *withEngine_;
  if (settles) withEngine_.reset();
  engineAnswered_ = true;
  if (!model.cvImage.empty()) {
    updateImage_ = model.cvImage;
    // During the take animation the image only waits in updateImage_, where a newer one replaces
    // it; the end of the animation shows it.
    if (!intakeanimation_) runUpdateImage();
  }
  switch (model.handleType) {
    case CVHandlerType::track:
      showHint(model);
      break;
    case CVHandlerType::take:
      takeAnswer(model);
      break;
    case CVHandlerType::retake:
      reportTagged("SDK_UI", "ClassicStitch retake");
      retakeImage();
      break;
    case CVHandlerType::finish:
      cvType_ = CVHandlerType::track;
      break;
  }
  // The call was taken as another action (a reset) or gave no shot: nothing more will settle it.
  if (settles && cvType_ == model.requestedType) {
    // A stored shot, an undo and a finish have already set cvType_ to track in the switch, so they
    // do not get here. A take without an image, or one whose photo was not added, does.
    cvType_ = CVHandlerType::track;
    currentPImage_.reset();
  }
  setTakeButtonState();
}

void StitchCameraModel::showHint(const CVCallbackModel& model) {
  if (model.isValidHintLines) {
    // The same limit of 40 picks the colour in overlapColor. Change both together, or the box
    // could be green while the take button is off.
    const bool enoughOverlap = model.hasHint && model.hintOverlap >= 40;
    if (enoughOverlap) {
      // Clearing at priority 100 outranks the warnings at 99. When the overlap drops, the box and
      // isCVPass_ change at once, but the warning text waits until a second after the last clear.
      updateHintLabel("", 100, true);
    } else {
      updateHintLabel(localized("Insufficient overlap with previous image. Adjust camera until the pane turns green"),
                      99, true);
    }
    isCVPass_ = enoughOverlap;
    hintBox_ = {model.hintPoints, model.hintLineWidth, model.hintLineHeight,
                overlapColor(model.hasHint, model.hintOverlap)};
  } else {
    // With photos in the series, a missing box means the overlap is lost and shots are blocked.
    // Before the first photo there is nothing to overlap, so shooting is allowed.
    if (!currentSavedImageArray_.empty()) {
      updateHintLabel(localized("Too far away from the previous image. Return to previous camera position"), 99, true);
      isCVPass_ = false;
    } else {
      updateHintLabel("", 100, true);
      isCVPass_ = true;
    }
    hintBox_ = {};
  }
  setTakeButtonState();
}

void StitchCameraModel::catchedError(const std::string& message, std::int64_t code, CVHandlerType requestedType) {
  // Only an error of the pending call ends it. An error from a track frame in between leaves the
  // take or undo waiting for its own answer.
  if (withEngine_ && requestedType == *withEngine_) {
    withEngine_.reset();
    cvType_ = CVHandlerType::track;
    currentPImage_.reset();
  }
  // Any engine error blocks shots until a later answer sets isCVPass_ again.
  isCVPass_ = false;
  setTakeButtonState();
  clearHintBox();
  if (message.empty()) return;
  // Priority 110 is the highest used in this file, so the message keeps its second against the
  // tilt, stability and overlap hints.
  updateHintLabel(message, 110, true);
  if (code != kTrackingLost) reportTagged("SDK_Error", message);
}

void StitchCameraModel::clearHintBox() {
  hintBox_ = {};
  changed();
}

// Shots, undo, finish, cancel ------------------------------------------------------------------------

void StitchCameraModel::startClicked() {
  Log::log("<<<<<<<<Take Image", "PhotoClicked", LogType::info);
  const auto maximum = settings_.stitchingMaxCount;
  // A maximum of zero or less means no limit. With a maximum of 5 and 5 photos kept, the tap
  // raises the dialog and no state changes.
  if (maximum > 0 && static_cast<std::int64_t>(currentSavedImageArray_.size()) >= maximum) {
    showSingleButtonAlert(fillPlaceholders(localized("stitching_max_count"), {maximum}));
    return;
  }
  // Switched off right here so that a second tap cannot start another shot; this method does not
  // look at cvType_ itself.
  buttons_.take = false;
  buttons_.finish = false;
  cvType_ = CVHandlerType::take;
  changed();
  // The animation starts before the shot, so intakeanimation_ is already set when the answer
  // brings a new strip image. Without a frame so far there is nothing to animate.
  if (!currentScaledImage_.empty()) takePhotoAnimation(currentScaledImage_);
  if (stitchCamera_) stitchCamera_->takePhoto();
}

// intakeanimation_ keeps the buttons off and the strip image waiting until done runs, so the view
// has to call done once the animation ends. With no view it runs at once.
void StitchCameraModel::takePhotoAnimation(const cv::Mat& image) {
  intakeanimation_ = true;
  auto done = [weak = weak_from_this()] {
    const auto self = weak.lock();
    if (!self) return;
    self->runUpdateImage();
    self->intakeanimation_ = false;
    self->setTakeButtonState();
  };
  if (const auto widgets = view()) {
    widgets->takePhotoAnimation(image, std::move(done));
  } else {
    done();
  }
}

void StitchCameraModel::takeAnswer(const CVCallbackModel& model) {
  // Nothing is stored without an image; success then settles the request and returns to track.
  if (model.lastImage.empty()) return;
  // The path stays empty until photoTakeProcess derives it from the new id. While currentPImage_
  // is set, the take button is off.
  currentPImage_ = ParameterImager{platform::makeUuidString(), model.homography, model.pixelColor, model.bestPOV,
                                   model.frameIndex, ""};
  setTakeButtonState();
  isCVPass_ = true;
  setTakeButtonState();
  // The stored picture is the camera's full-resolution artwork; the image in the answer only shows
  // that the shot was accepted.
  photoTakeProcess(artworkImage_, *currentPImage_);
  updateHintLabel("", 100, true);
  reportTagged("SDK_UI", "ClassicStitch takeImage");
}

// The photo is taken by value on purpose: the caller passes *currentPImage_, which is reset below,
// and a reference would then dangle.
void StitchCameraModel::photoTakeProcess(const cv::Mat& image, ParameterImager photo) {
  Log::log("takeImageinfo: (" + integerText(image.cols) + ", " + integerText(image.rows) + ") id:" + photo.id,
           "imageInfoChange", LogType::info);
  const bool known = std::any_of(currentSavedImageArray_.begin(), currentSavedImageArray_.end(),
                                 [&](const ParameterImager& kept) { return kept.id == photo.id; });
  if (known) return;
  // The file is only named here, not written: the image goes out through the callback. If no
  // directory is available the path is empty and the photo is kept all the same.
  photo.path = ImageUtils::withDirectory(photo.id + ".jpg").value_or("");
  // Read before the push, so it is the new photo's zero-based place. For the third photo the index
  // is 2, which goes into the pair text, and the count reported is 3.
  const auto index = static_cast<std::int64_t>(currentSavedImageArray_.size());
  currentSavedImageArray_.push_back(photo);
  takeSinglePhotoCallback(true, image, index + 1, pairText(index, photo.homography), photo.id, currentYaw_);
  // Comes after the callback, so an undo requested from inside it is refused by retakeClicked.
  cvType_ = CVHandlerType::track;
  currentPImage_.reset();
  setTakeButtonState();
}

void StitchCameraModel::runUpdateImage() {
  if (!updateImage_) return;
  // The image is moved out and the slot cleared before it is shown, so each waiting image is shown
  // once.
  const cv::Mat image = std::move(*updateImage_);
  updateImage_.reset();
  updatePreviewImage(image);
}

void StitchCameraModel::updatePreviewImage(const cv::Mat& image) {
  previewStripImage_ = image;
  if (const auto widgets = view()) widgets->previewStripChanged();
  const auto documents = platform::Paths::shared().documents();
  if (documents.empty()) return;
  std::error_code ignored;
  // The error code overload does not throw for a file system error. The strip is already updated
  // by then, so a failed save costs only the file.
  std::filesystem::create_directories(documents, ignored);
  ImageUtils::save(image, (documents / "stitching.jpg").string(), [](std::optional<std::string> path) {
    if (path) printLine("fullPath=" + *path);
  });
}

void StitchCameraModel::retakeClicked() {
  // A second tap finds cvType_ at retake and returns, so a double tap removes one photo. The photo
  // itself is removed in retakeImage.
  if (cvType_ != CVHandlerType::track || intakeanimation_ || currentSavedImageArray_.empty()) return;
  Log::log("", "RollbackClicked", LogType::info);
  cvType_ = CVHandlerType::retake;
  setTakeButtonState();
}

void StitchCameraModel::retakeImage() {
  cvType_ = CVHandlerType::track;
  const std::string lastId = currentSavedImageArray_.empty() ? "" : currentSavedImageArray_.back().id;
  Log::log("imageId:" + lastId, "NotificationRollBack", LogType::info);
  // The owner is told before the photo is popped, so photos() still contains it during the
  // callback. With an empty series the id is "".
  takeSinglePhotoCallback(false, cv::Mat(), 0, "", lastId, currentYaw_);
  if (!currentSavedImageArray_.empty()) currentSavedImageArray_.pop_back();
  runUpdateImage();
  updateHintLabel("", 100, true);
  if (currentSavedImageArray_.empty()) {
    // Must follow runUpdateImage, or a waiting image would fill the strip again. An empty strip
    // also keeps finishClicked from handing over a panorama and didTap from opening one.
    previewStripImage_ = cv::Mat();
    if (const auto widgets = view()) widgets->previewStripChanged();
  }
}

void StitchCameraModel::finishClicked() {
  if (cvType_ == CVHandlerType::take || cvType_ == CVHandlerType::retake || intakeanimation_) return;
  const auto minimum = settings_.stitchingMinCount;
  // A minimum of zero or less means no limit. With a minimum of 3, two photos raise the dialog and
  // the series goes on.
  if (minimum > 0 && static_cast<std::int64_t>(currentSavedImageArray_.size()) < minimum) {
    showSingleButtonAlert(fillPlaceholders(localized("stitching_min_count"), {minimum}));
    return;
  }
  // Keeps the buttons off and lets the next frame tell the engine. The handover below does not
  // wait for its answer.
  cvType_ = CVHandlerType::finish;
  setTakeButtonState();
  reportTagged("SDK_UI", "ClassicStitch finished");
  Log::log("captureSession.stopRunning FinishClicked", "FinishClicked", LogType::info);
  if (previewStripImage_.empty()) return;
  const auto built = buildStitchInfo(currentSavedImageArray_);
  for (const auto index : built.leftOut) {
    // Each index names the second photo of its pair, so 3 is logged as pair 2-3.
    reportTagged("SDK_Error", "ClassicStitch finish: pair " + integerText(index - 1) + "-" + integerText(index) +
                                  " left out, its homography is not finite");
  }
  const auto encoded = writeJson(toJson(built.info));
  if (!encoded.text) Log::log("stitching info: " + encoded.error, "FinishClicked", LogType::error);
  // If the record cannot be encoded, the photos and the panorama are still handed over, with an
  // empty text.
  endTakePhotoCallback(currentSavedImageArray_, previewStripImage_, encoded.text.value_or(""));
}

void StitchCameraModel::cancelClicked() {
  Log::log("", "CancelClicked", LogType::info);
  // Nothing would be lost, so no confirmation is asked for.
  if (currentSavedImageArray_.empty()) {
    postCloseCallbackNotification();
    cancelTakePhotoCallback({});
    return;
  }
  const auto widgets = view();
  if (!widgets) return;
  PhotoSeriesAlert alert;
  alert.message = localized("cancel_confirm");
  alert.left = PhotoSeriesAlert::Button{localized("no"), false, {}};
  alert.right = PhotoSeriesAlert::Button{localized("yes"), true, [weak = weak_from_this()] {
                                           const auto self = weak.lock();
                                           if (!self) return;
                                           self->postCloseCallbackNotification();
                                           std::vector<std::string> paths;
                                           // The paths are collected when the user confirms, not
                                           // when the dialog opens, so they match the series at
                                           // that moment.
                                           for (const auto& photo : self->currentSavedImageArray_) paths.push_back(photo.path);
                                           self->cancelTakePhotoCallback(paths);
                                         }};
  widgets->showAlert(std::move(alert));
}

void StitchCameraModel::postCloseCallbackNotification() const {
  std::vector<std::string> paths;
  for (const auto& photo : currentSavedImageArray_) paths.push_back(photo.path);
  std::string error;
  const auto data = closeCallbackData(paths, &error);
  if (!data) {
    printLine("Error encoding JSON: " + error);
    // Only the notification is dropped; cancelClicked still runs its callback afterwards.
    return;
  }
  platform::NotificationCenter::shared().post({NotificationNames::n2f, nullptr, {{"key", "CloseCallback"}, {"data", *data}}});
}

void StitchCameraModel::showSingleButtonAlert(std::string message) {
  const auto widgets = view();
  if (!widgets) return;
  PhotoSeriesAlert alert;
  alert.message = std::move(message);
  alert.right = PhotoSeriesAlert::Button{localized("confirm"), true, {}};
  widgets->showAlert(std::move(alert));
}

void StitchCameraModel::didTap() {
  Log::log("", "ShowPanoClicked", LogType::info);
  if (previewStripImage_.empty()) return;
  if (const auto widgets = view()) widgets->showPanorama(previewStripImage_);
}

// Hints and buttons -------------------------------------------------------------------------------

void StitchCameraModel::tiltGuideMoved(bool turnHintStarted) {
  // Priority 101 holds the tilt text for a second against the stability hint and the clears at
  // 100, while engine errors at 110 still replace it.
  updateHintLabel(turnHintStarted ? localized("Please follow the animation to change the phone status") : angleErrorTip_,
                  101, true);
}

void StitchCameraModel::updateHintLabel(const std::string& text, std::int64_t priority, bool isError) {
  const auto now = mainQueue_->clock().now();
  // A lower hint is dropped, not queued. After a 110 at 0 s, a 100 at 0.4 s is ignored and one at
  // 1.0 s is shown. An equal or higher priority replaces the hint at once.
  if (lastText_ && lastText_->priority > priority && now - lastText_->time < kHintHold) return;
  const auto count = currentSavedImageArray_.size();
  std::string recorded = text;
  // After the first stitched photo a clear shows the count together with the advice on the green
  // pane, so neither line is empty.
  if (text.empty() && count == 1 && isError && isStitch_) {
    labels_ = {photoCountText(count), true, localized("hint_green_insufficient"), true};
    recorded = labels_.error;
  } else if (text.empty()) {
    labels_.error.clear();
    labels_.errorVisible = false;
    const auto widgets = view();
    // The count is shown only while the tilt guide is hidden; a missing view counts as hidden.
    if (!widgets || widgets->isTiltGuideHidden()) {
      if (count < kMaxPhotoHint) {
        labels_.hint = count == 0 ? localized("Please shoot") : photoCountText(count);
        labels_.hintVisible = true;
      } else {
        // The number in the text is written out, so it has to change along with kMaxPhotoHint.
        // Reaching it changes only the hint: the limit on shots is stitchingMaxCount.
        labels_.error = fillPlaceholders(localized("Maximum number of images allowed in one task: %@"), {"50"});
        labels_.errorVisible = true;
        labels_.hintVisible = false;
      }
    } else {
      labels_.hintVisible = false;
    }
  } else if (isError) {
    labels_.error = text;
    labels_.errorVisible = true;
    // The hint line keeps its last text and is shown along with the error, whereas a plain hint
    // below hides the error line.
    labels_.hintVisible = true;
  } else {
    labels_.hint = text;
    labels_.hintVisible = true;
    labels_.errorVisible = false;
  }
  // The time is renewed even for the same text, so a hint that is repeated keeps its hold.
  lastText_ = ShownHint{std::move(recorded), priority, now};
  changed();
}

// Works everything out afresh from the current state, so it can be called after any change. On a
// new screen isCVPass_ is true but isStable_ is false, so the take button stays off until the
// tracker reports stable. Finish and undo do not need a steady phone, only a photo and no action
// under way.
void StitchCameraModel::setTakeButtonState() {
  const bool idle = cvType_ == CVHandlerType::track && !intakeanimation_;
  // While stitching, the engine's first answer comes from its reset: a shot before it would be lost.
  const bool engineReady = !isStitch_ || engineAnswered_;
  const bool hasPhotos = !currentSavedImageArray_.empty();
  buttons_.take = idle && isStable_ && isCVPass_ && !currentPImage_ && engineReady;
  buttons_.finish = idle && hasPhotos && engineReady;
  buttons_.retake = buttons_.finish;
  changed();
}

// Tracker reports -----------------------------------------------------------------------------------

void StitchCameraModel::stable() {
  if (isStable_) return;
  isStable_ = true;
  setTakeButtonState();
}

void StitchCameraModel::unStable() {
  // Comes before the early return, so each report renews the hint and its hold while the buttons
  // are worked out only on the change.
  updateHintLabel(localized("Hold the camera still"), 100, true);
  if (!isStable_) return;
  isStable_ = false;
  setTakeButtonState();
}

void StitchCameraModel::angleAdapted() {
  if (const auto widgets = view()) widgets->angleAdapted();
}

void StitchCameraModel::overYawAndPitchLimit(double yawRotation, double pitchRotation, bool isStable) {
  // The tracker gives radians: pi / 6 becomes 30 degrees. The value is kept for the next photo or
  // undo reported to the owner.
  currentYaw_ = static_cast<float>(yawRotation * 180 / std::numbers::pi);
  // isStable goes to the view only; the member isStable_ changes in stable and unStable alone.
  if (const auto widgets = view()) widgets->showTilt(pitchRotation, yawRotation, isStable);
}

}  // namespace vantelle
