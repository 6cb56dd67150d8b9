// The flow camera's lens, zoom and exposure controls.
#include <algorithm>

#include "StitchModules/Managers/CameraManager.h"
#include "Utils/Console.h"
#include "Utils/NumberText.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

using platform::CaptureDevice;
using platform::CaptureDeviceType;
using platform::Error;
using platform::ExposureMode;

// The posted task owns copies of both arguments, because the caller's references may be gone by
// the time the main executor runs it. Failures found at the very start of switchCamera and
// adjustZoom call `completion` directly instead, so it can run before those methods return.
void postResult(const CameraManager::Completion& completion, std::optional<Error> failure) {
  platform::mainExecutor()->post([completion, failure] { completion(failure); });
}

// Written as the stored fraction, not in seconds: value 1 with timescale 60 gives "1/60".
std::string durationText(platform::MediaTime time) { return integerText(time.value) + "/" + integerText(time.timescale); }

}  // namespace

// None means the camera could not be asked, not that exposure is automatic; switchCamera then
// falls back to the saved configuration and manual flag it already holds.
std::optional<CameraManager::SavedExposure> CameraManager::saveCurrentExposureSettings(LensType newLens) const {
  if (!camera_) return std::nullopt;
  if (const auto error = camera_->lockForConfiguration()) {
    printLine("保存曝光设置失败: " + error->localizedDescription);
    return std::nullopt;
  }
  // With automatic exposure the earlier configuration is carried along unchanged and only the
  // manual flag is false, so switching lenses does not lose it.
  SavedExposure saved{savedExposureConfig_, false};
  if (camera_->exposureMode() == ExposureMode::custom) {
    // The values come from the new lens's preset, not from what the old camera is using at this
    // moment.
    saved = {presetExposure(newLens), true};
  } else {
    printLine("当前使用自动曝光，无需保存");
  }
  camera_->unlockForConfiguration();
  return saved;
}

// Takes no lock itself: the caller must hold `camera`'s configuration lock, as switchCamera does.
// Custom exposure needs the manual flag, a configuration and a camera that supports the mode;
// without one of them the camera goes to automatic exposure if it can.
void CameraManager::restoreExposureSettings(CaptureDevice& camera, const SavedExposure& saved) const {
  if (saved.manual && saved.config && camera.isExposureModeSupported(ExposureMode::custom)) {
    camera.setExposureMode(ExposureMode::custom);
    if (!saved.config->duration || !saved.config->iso) return;
    setClampedCustomExposure(camera, *saved.config->duration, *saved.config->iso);
    printLine("切换后新摄像快门: " + durationText(camera.exposureDuration()) + ", 曝光: " + doubleText(camera.iso()));
    return;
  }
  if (camera.isExposureModeSupported(ExposureMode::autoExpose)) {
    camera.setExposureMode(ExposureMode::autoExpose);
    printLine(saved.manual ? "新摄像头不支持手动曝光，切换到自动曝光" : "使用自动曝光");
  }
}

void CameraManager::switchCamera(CaptureDeviceType type, double zoomFactor, Completion completion) {
  const auto session = this->session();
  if (!session) {
    completion(makeError(CameraError::configurationFailed));
    return;
  }
  const auto device = platform::captureDeviceDiscovery()->defaultDevice(type, platform::CaptureDevicePosition::back);
  if (!device) {
    completion(makeError(CameraError::noCameraAvailable));
    return;
  }
  // The new bookkeeping takes effect only once the new camera is in place and set up.
  LensType lens = currentLensType_;
  float zoom = static_cast<float>(zoomFactor);
  // `lens` and `zoom` are what gets recorded, while the device gets the clamped `zoomFactor`.
  // Switching to the ultra-wide camera with 1.0 therefore records 0.5 but asks the device for 1.0,
  // limited to its range. A type not listed keeps the current lens and records the requested zoom.
  switch (type) {
    case CaptureDeviceType::builtInUltraWideCamera: lens = LensType::ultraWide; zoom = 0.5f; break;
    case CaptureDeviceType::builtInWideAngleCamera: lens = LensType::wide; break;
    case CaptureDeviceType::builtInTelephotoCamera: lens = LensType::telephoto; zoom = 2.0f; break;
    default: break;
  }
  // Must run while `camera_` is still the old camera, since its exposure mode decides whether
  // manual exposure carries over.
  const SavedExposure saved =
      saveCurrentExposureSettings(lens).value_or(SavedExposure{savedExposureConfig_, isManualExposureEnabled_});

  auto made = platform::CaptureDeviceInput::make(device);
  if (auto* error = std::get_if<Error>(&made)) {
    postResult(completion, *error);
    return;
  }
  const auto input = std::get<std::shared_ptr<platform::CaptureDeviceInput>>(std::move(made));
  // A copy of the input list, needed for putting the old inputs back after they have been removed
  // from the session.
  const auto previous = session->inputs();
  // Puts the camera that was left back in place.
  const auto restorePrevious = [&] {
    session->beginConfiguration();
    if (session->inputs() != previous) {
      for (const auto& current : session->inputs()) session->removeInput(current);
      for (const auto& old : previous) session->addInput(old);
    }
    session->commitConfiguration();
  };

  session->beginConfiguration();
  for (const auto& old : previous) session->removeInput(old);
  // Asked after the old inputs are out, so that they cannot be the reason for a refusal. On
  // refusal they go back before the commit, and the session ends the transaction with the inputs
  // it began with.
  if (!session->canAddInput(*input)) {
    for (const auto& old : previous) session->addInput(old);
    session->commitConfiguration();
    postResult(completion, makeError(CameraError::cannotAddInput));
    return;
  }
  session->addInput(input);
  session->commitConfiguration();

  // The new input is already committed here, so a failed lock needs a second transaction to bring
  // the old inputs back; `camera_` and the other members are still untouched.
  if (auto error = device->lockForConfiguration()) {
    restorePrevious();
    postResult(completion, *error);
    return;
  }
  // A request outside the device's present range is pulled to the nearest end: with a range of 1
  // to 6, 0.5 becomes 1 and 10 becomes 6.
  const double applied = std::clamp(zoomFactor, device->minAvailableVideoZoomFactor(), device->maxAvailableVideoZoomFactor());
  device->setVideoZoomFactor(applied);
  printLine("设置变焦: " + doubleText(applied));
  restoreExposureSettings(*device, saved);
  if (device->isFocusModeSupported(platform::FocusMode::continuousAutoFocus)) {
    device->setFocusMode(platform::FocusMode::continuousAutoFocus);
  }
  device->unlockForConfiguration();

  // No failure can return from here on, so the members change together and keep describing the
  // camera in the session.
  camera_ = device;
  currentLensType_ = lens;
  currentZoomFactor_ = zoom;
  savedExposureConfig_ = saved.config;
  isManualExposureEnabled_ = saved.manual;
  postResult(completion, std::nullopt);
}

void CameraManager::adjustZoom(double zoomFactor, Completion completion) {
  if (!camera_) {
    completion(makeError(CameraError::noCameraAvailable));
    return;
  }
  // Records the requested factor, before the lock and without clamping, so it can differ from the
  // `applied` value the device receives.
  currentZoomFactor_ = static_cast<float>(zoomFactor);
  if (auto error = camera_->lockForConfiguration()) {
    printLine("变焦调整失败: " + error->localizedDescription);
    postResult(completion, *error);
    return;
  }
  const double applied =
      std::clamp(zoomFactor, camera_->minAvailableVideoZoomFactor(), camera_->maxAvailableVideoZoomFactor());
  camera_->setVideoZoomFactor(applied);
  camera_->unlockForConfiguration();
  printLine("变焦调整成功: " + doubleText(applied));
  postResult(completion, std::nullopt);
}

// The meaning of `value` depends on the exposure mode: an ISO under custom exposure, otherwise a
// target bias. A failed lock is reported to the delegate, as there is no completion to call.
void CameraManager::setExposureBias(float value) {
  if (!camera_) return;
  if (auto error = camera_->lockForConfiguration()) {
    if (auto delegate = this->delegate()) delegate->cameraManager(*this, *error);
    return;
  }
  if (camera_->exposureMode() == ExposureMode::custom) {
    const auto format = camera_->activeFormat();
    // Keeps the current shutter time and changes only the ISO, within the active format's limits:
    // with a range of 50 to 3200, a value of 20 is set as 50.
    camera_->setExposureModeCustom(camera_->exposureDuration(), std::clamp(value, format.minISO, format.maxISO));
  } else {
    camera_->setExposureTargetBias(std::clamp(value, camera_->minExposureTargetBias(), camera_->maxExposureTargetBias()));
  }
  camera_->unlockForConfiguration();
}

}  // namespace vantelle
