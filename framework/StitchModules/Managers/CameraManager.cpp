/*
 * Runs the camera session from permission to frames. Setup checks access, picks a device, replaces
 * any old session and fills the new one with input, output and exposure, leaving it stopped.
 * Configuring posts no start, so startRunning has to follow setup. Starting, stopping and
 * restarting after errors only record what is wanted under sessionMutex_ and post a task; the
 * serial session queue then brings the session to that state. Frames go straight to the delegate
 * on the output queue, while setup results and runtime errors are posted to the main thread.
 */
#include "StitchModules/Managers/CameraManager.h"

#include <cmath>
#include <limits>

#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "Utils/Console.h"
#include "Utils/Constants.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/Device.h"

namespace vantelle {
namespace {

using platform::CaptureDevice;
using platform::CaptureSession;
using platform::Error;
using platform::ExposureMode;
using platform::SessionPreset;

// Whether the phone is a tablet, by its model identifier.
bool isTablet() { return platform::deviceModelIdentifier().starts_with("iPad"); }

void postToMain(std::function<void()> task) { platform::mainExecutor()->post(std::move(task)); }

}  // namespace

// The caller must hold the device's configuration lock. The limits belong to the active format, so
// the format has to be chosen before this runs.
void CameraManager::setClampedCustomExposure(CaptureDevice& camera, platform::MediaTime duration, float iso) {
  const auto format = camera.activeFormat();
  // Two times can have different timescales, so they are compared in seconds: 1/500 becomes 0.002.
  const auto seconds = [](platform::MediaTime t) { return static_cast<double>(t.value) / t.timescale; };
  if (seconds(duration) < seconds(format.minExposureDuration)) duration = format.minExposureDuration;
  if (seconds(duration) > seconds(format.maxExposureDuration)) duration = format.maxExposureDuration;
  camera.setExposureModeCustom(duration, std::clamp(iso, format.minISO, format.maxISO));
}

// Observing needs weak_from_this(), which is empty until a shared_ptr owns the object, so it
// cannot be done in the constructor. The private constructor also rules out make_shared.
std::shared_ptr<CameraManager> CameraManager::make(std::shared_ptr<const CameraConfigProvider> configProvider) {
  std::shared_ptr<CameraManager> manager(new CameraManager(std::move(configProvider)));
  manager->setupNotifications();
  return manager;
}

std::shared_ptr<CameraManager> CameraManager::make() { return make(FlowStitchConfigManager::shared()); }

CameraManager::CameraManager(std::shared_ptr<const CameraConfigProvider> configProvider)
    : configProvider_(std::move(configProvider)),
      outputQueue_(platform::makeSerialQueue("com.quennet.camera.output")),
      sessionQueue_(platform::makeSerialQueue("com.quennet.camera.session")) {}

// Tasks still queued hold only weak references and do nothing once destruction has begun. The last
// task therefore captures the session itself and not the manager, and it must be posted before the
// queues are released.
CameraManager::~CameraManager() {
  platform::NotificationCenter::shared().removeObserver(runtimeErrorObserver_);
  // Never waits: a frame being handed over holds this camera, so none is while it goes.
  dataOutput_->setSampleBufferDelegate({}, nullptr);
  if (previewLayer_) previewLayer_->removeFromSuperlayer();
  std::shared_ptr<CaptureSession> session;
  {
    const std::lock_guard lock(sessionMutex_);
    session = std::exchange(session_, nullptr);
  }
  // Stopping the session waits for the camera: the session queue does that, after the requests
  // already there, and then ends by itself; the caller, the main thread, never waits for it.
  if (session) {
    sessionQueue_->post([session] {
      session->stopRunning();
      emptySession(*session);
    });
  }
  platform::releaseWithoutWaiting(std::move(sessionQueue_));
  platform::releaseWithoutWaiting(std::move(outputQueue_));
}

void CameraManager::setupNotifications() {
  runtimeErrorObserver_ = platform::NotificationCenter::shared().addObserver(
      std::string(platform::kSessionRuntimeErrorNotification), nullptr,
      [weak = weak_from_this()](const platform::Notification& notification) {
        if (auto self = weak.lock()) self->sessionRuntimeError(notification);
      });
}

// Returns a copy taken under the lock, so the caller's session stays alive even if another one
// replaces it meanwhile.
std::shared_ptr<CaptureSession> CameraManager::session() const {
  const std::lock_guard lock(sessionMutex_);
  return session_;
}

// Without a provider, or without a usable preset, the exposure is 0.002 s at ISO 400. The values
// are not clamped here; that happens when they are applied to a device.
CameraManager::ExposureConfig CameraManager::presetExposure(LensType lens) const {
  const auto preset = configProvider_ ? configProvider_->getLensConfig(rawValue(lens)) : std::nullopt;
  // A preset without a usable shutter speed counts as none.
  if (!preset || !isUsable(*preset)) return {ExposureMode::custom, exposureDuration(0.002f), 400.0f};
  return {ExposureMode::custom, exposureDuration(preset->shutterSpeed), preset->iso};
}

CameraManager::CameraConfig CameraManager::createConfigForLensType(LensType lens) const {
  CameraConfig config;
  config.exposureConfig = presetExposure(lens);
  config.lensType = lens;
  return config;
}

// Only the lens of `config` is carried on: preset, video spec and exposure are built anew by
// createConfigForLensType.
void CameraManager::setupCamera(const CameraConfig& config, Completion completion) {
  const auto discovery = platform::captureDeviceDiscovery();
  const LensType lens = config.lensType;
  // Holds the manager weakly, so an open permission question does not keep it alive. If the
  // manager is gone when the answer comes, the completion still runs, with permissionDenied.
  auto answer = [weak = weak_from_this(), lens, completion](bool granted) {
    const auto self = weak.lock();
    if (!granted || !self) {
      completion(makeError(CameraError::permissionDenied));
      return;
    }
    self->configureCameraSession(self->createConfigForLensType(lens), completion);
  };
  switch (discovery->authorizationStatus()) {
    case platform::AuthorizationStatus::authorized: answer(true); break;
    case platform::AuthorizationStatus::notDetermined:
      // The answer is moved to the main thread because configuring changes members such as camera_
      // and previewLayer_, which have no lock.
      discovery->requestAccess([answer = std::move(answer)](bool granted) { postToMain([answer, granted] { answer(granted); }); });
      break;
    case platform::AuthorizationStatus::denied:
    case platform::AuthorizationStatus::restricted: answer(false); break;
  }
}

// The device is looked up before the old session is torn down, so when there is no camera the old
// session stays as it was.
void CameraManager::configureCameraSession(const CameraConfig& request, Completion completion) {
  const auto discovery = platform::captureDeviceDiscovery();
  auto device = discovery->defaultDevice(platform::CaptureDeviceType::builtInWideAngleCamera,
                                         platform::CaptureDevicePosition::back);
  if (!device) device = discovery->defaultVideoDevice();
  if (!device) {
    completion(makeError(CameraError::noCameraAvailable));
    return;
  }
  // The output can be in one session only, and the old session would go on holding the camera.
  tearDownSession();
  const auto session = CaptureSession::make();
  camera_ = device;
  {
    const std::lock_guard lock(sessionMutex_);
    session_ = session;
  }
  // An existing preview is moved to the new session; otherwise it would stay attached to the one
  // just torn down.
  if (previewLayer_) previewLayer_->setSession(session);
  // Everything up to commitConfiguration is applied to the session as one change.
  session->beginConfiguration();

  SessionPreset preset = request.preferredPreset;
  VideoSpec spec = request.preferredVideoSpec;
  // Tries 4K first, and only on a new device, then 1080p; if neither is supported the request's
  // own values stay, which are 1280x720 when they come from createConfigForLensType.
  if (isNewDevice() && device->supportsSessionPreset(SessionPreset::hd4K3840x2160)) {
    preset = SessionPreset::hd4K3840x2160;
    spec = {30, cv::Size2d(3840, 2160)};
  } else if (device->supportsSessionPreset(SessionPreset::hd1920x1080)) {
    preset = SessionPreset::hd1920x1080;
    spec = {30, cv::Size2d(1920, 1080)};
  }
  session->setSessionPreset(preset);
  newFuncUpdateFormatWithPreferredVideoSpec(*device, spec);
  // Read back from the device after the format update, so the stored resolution is the one in use
  // and not the one asked for.
  Constants::setActiveResolution(device->activeFormatDimensions());

  // The steps run in order and the first failure ends them. Wrapping them in a lambda lets each
  // return early while commitConfiguration below still runs.
  const auto failure = [&]() -> std::optional<Error> {
    auto input = platform::CaptureDeviceInput::make(device);
    if (auto* error = std::get_if<Error>(&input)) return *error;
    const auto& deviceInput = std::get<std::shared_ptr<platform::CaptureDeviceInput>>(input);
    if (!session->canAddInput(*deviceInput)) return makeError(CameraError::cannotAddInput);
    session->addInput(deviceInput);
    if (auto error = addVideoOutput(*session)) return error;
    return configureExposure(*device, request.exposureConfig);
  }();
  session->commitConfiguration();
  // Posted even when already on the main thread, so the completion runs after this method has
  // returned.
  postToMain([completion, failure] { completion(failure); });
}

// dataOutput_ is one object for the manager's whole life, which is why the old session must give
// it up before canAddOutput is asked here.
std::optional<Error> CameraManager::addVideoOutput(CaptureSession& session) {
  dataOutput_->setSampleBufferDelegate(weak_from_this(), outputQueue_);
  dataOutput_->setPixelFormat(platform::PixelFormat::nv12);
  // Frames that arrive while the delegate is still busy are dropped, so a slow delegate does not
  // build up a backlog.
  dataOutput_->setAlwaysDiscardsLateVideoFrames(true);
  if (!session.canAddOutput(*dataOutput_)) return makeError(CameraError::cannotAddOutput);
  session.addOutput(dataOutput_);
  return std::nullopt;
}

// A refused lock is returned as the failure with nothing changed. If neither the wanted mode nor
// automatic exposure is supported, the device keeps its exposure and the result still counts as
// success.
std::optional<Error> CameraManager::configureExposure(CaptureDevice& camera, const ExposureConfig& config) {
  if (auto error = camera.lockForConfiguration()) return error;
  if (camera.isExposureModeSupported(config.mode)) {
    camera.setExposureMode(config.mode);
    if (config.mode == ExposureMode::custom && config.duration && config.iso) {
      setClampedCustomExposure(camera, *config.duration, *config.iso);
    }
  } else if (camera.isExposureModeSupported(ExposureMode::autoExpose)) {
    camera.setExposureMode(ExposureMode::autoExpose);
    printLine("设备不支持指定曝光模式，使用自动曝光");
  }
  camera.unlockForConfiguration();
  return std::nullopt;
}

std::shared_ptr<platform::CapturePreviewLayer> CameraManager::createPreviewLayer(cv::Rect2d frame) {
  auto layer = platform::CapturePreviewLayer::make();
  layer->setVideoGravity(isTablet() ? platform::VideoGravity::resizeAspect : platform::VideoGravity::resizeAspectFill);
  layer->setFrame(frame);
  layer->setBackgroundColor({0, 0, 0, 1});
  layer->setSession(session());
  // Kept so that configureCameraSession can hand it a later session; a layer made before setup
  // starts showing the camera then.
  previewLayer_ = layer;
  return layer;
}

// Each start request refills the restart allowance, and stopRunning sets it to 0, so a stopped
// camera is not restarted by a late error.
void CameraManager::startRunning() {
  {
    const std::lock_guard lock(sessionMutex_);
    wantsRunning_ = true;
    restartsLeft_ = kMaxRestarts;
  }
  requestSessionState();
}

void CameraManager::stopRunning() {
  {
    const std::lock_guard lock(sessionMutex_);
    wantsRunning_ = false;
    restartsLeft_ = 0;
  }
  requestSessionState();
}

void CameraManager::requestSessionState() {
  sessionQueue_->post([weak = weak_from_this()] {
    if (auto self = weak.lock()) self->applySessionState();
  });
}

// Runs on the session queue and reads the latest wish, not the one that posted it: after a quick
// start, stop, start, all three tasks may find true. The lock is released before the session is
// started or stopped, since that can take long and the main thread needs the same lock.
void CameraManager::applySessionState() {
  std::shared_ptr<CaptureSession> session;
  bool wanted = false;
  {
    const std::lock_guard lock(sessionMutex_);
    session = session_;
    wanted = wantsRunning_;
  }
  if (!session) return;
  if (wanted) {
    session->startRunning();
  } else {
    session->stopRunning();
  }
}

void CameraManager::tearDownSession() {
  std::shared_ptr<CaptureSession> session;
  {
    const std::lock_guard lock(sessionMutex_);
    session = std::exchange(session_, nullptr);
  }
  if (!session) return;
  // The new session needs the output now, but stopping (and emptying a running session) waits for the
  // camera: inside an open configuration the old session gives its input and output up at once without
  // waiting, and the session queue stops it and closes the configuration after the requests already there.
  session->beginConfiguration();
  // The begin and commit inside emptySession are nested in the configuration opened above, which
  // stays open until the queued task commits it.
  emptySession(*session);
  sessionQueue_->post([session] {
    session->stopRunning();
    session->commitConfiguration();
  });
}

void CameraManager::emptySession(CaptureSession& session) {
  session.beginConfiguration();
  for (const auto& input : session.inputs()) session.removeInput(input);
  for (const auto& output : session.outputs()) session.removeOutput(output);
  session.commitConfiguration();
}

// Ignores errors from any session but the current one, such as one already torn down, and those
// without a readable capture error. The rest are reported to the delegate whether or not a restart
// follows.
void CameraManager::sessionRuntimeError(const platform::Notification& notification) {
  const auto failed = session();
  if (!failed || notification.sender != failed.get() || !notification.userInfo.is_object()) return;
  const auto found = notification.userInfo.find(std::string(platform::kSessionErrorKey));
  if (found == notification.userInfo.end()) return;
  const auto error = platform::errorFromJson(*found);
  if (!error || error->domain != platform::kCaptureErrorDomain) return;
  postToMain([weak = weak_from_this(), error = *error] {
    const auto self = weak.lock();
    if (!self) return;
    if (auto delegate = self->delegate()) delegate->cameraManager(*self, error);
  });
  bool restart = false;
  {
    const std::lock_guard lock(sessionMutex_);
    // With 3 restarts per start request, the first three errors each use one up and the fourth is
    // only reported. The restart goes through the queue, where wantsRunning_ is read again, so a
    // stop made in between wins.
    if (wantsRunning_ && restartsLeft_ > 0) {
      --restartsLeft_;
      restart = true;
    }
  }
  if (restart) requestSessionState();
}

void CameraManager::captureOutput(platform::VideoDataOutput&, const platform::SampleBuffer& sampleBuffer,
                                  const platform::CaptureConnection& connection) {
  // delegate() gives a strong reference, so the listener stays alive during the call; without a
  // listener the frame is dropped.
  if (auto delegate = this->delegate()) delegate->cameraManager(*this, sampleBuffer, connection);
}

std::pair<float, float> CameraManager::getExposureRange() const {
  if (!camera_) return {0, 0};
  return {camera_->minExposureTargetBias(), camera_->maxExposureTargetBias()};
}

std::pair<float, float> CameraManager::getISORange() const {
  if (!camera_) return {0, 0};
  // The range belongs to the active format, so it can differ after the camera is configured again.
  const auto format = camera_->activeFormat();
  return {format.minISO, format.maxISO};
}

bool CameraManager::supportsPreset(SessionPreset preset) const { return camera_ && camera_->supportsSessionPreset(preset); }

// Looks the device up anew and does not use camera_, so it can be asked before setup.
bool CameraManager::checkExposureSupport(platform::CaptureDeviceType type) const {
  const auto device = platform::captureDeviceDiscovery()->defaultDevice(type, platform::CaptureDevicePosition::back);
  return device && device->isExposureModeSupported(ExposureMode::custom);
}

CameraManager::CameraInfo CameraManager::getCurrentCameraInfo() const {
  // Without a camera the defaults stand: no device type, no manual exposure and a zoom range of 1
  // to 1.
  if (!camera_) return {};
  return {camera_->deviceType(), camera_->isExposureModeSupported(ExposureMode::custom),
          {camera_->minAvailableVideoZoomFactor(), camera_->maxAvailableVideoZoomFactor()}};
}

}  // namespace vantelle
