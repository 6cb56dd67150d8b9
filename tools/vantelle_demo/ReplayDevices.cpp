/*
 * Swaps the process-wide camera, motion and location sources for ones that play a recording, and
 * puts camera and motion back on destruction. install() opens the recording and reads its motion
 * before it changes anything shared, so a recording that fails there leaves the devices as they
 * were. Camera and motion get the same replay clock, which the walk and the time queries also use.
 */
#include "ReplayDevices.h"

#include <chrono>

#include "Tools/LocationManager.h"
#include "platform/devices/ReplayCaptureDevice.h"
#include "platform/devices/ReplayMotionSource.h"
#include "platform/devices/ScriptedLocationSource.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/foundation/ThermalState.h"

namespace vantelle::demo {

platform::Location demoLocation() {
  platform::Location fix;
  fix.latitude = 48.137154;
  fix.longitude = 11.576124;
  fix.horizontalAccuracy = 10;
  fix.verticalAccuracy = 5;
  // Taken at this call, so a default DeviceOptions carries the time it was made, not the time of a
  // location request.
  fix.timestamp = std::chrono::system_clock::now();
  fix.sourceInformation = platform::LocationSourceInformation{};
  return fix;
}

namespace {

// Between the walk's start and its first step: what the person sees first stays a moment.
constexpr auto kWalkLeadIn = std::chrono::seconds(1);

double seconds(platform::Duration time) { return std::chrono::duration<double>(time).count(); }

}  // namespace

std::variant<std::unique_ptr<ReplayDevices>, std::string> ReplayDevices::install(const DeviceOptions& options) {
  auto clock = std::make_shared<platform::ReplayClock>(platform::systemClock(), platform::ReplayClock::Walk::onRequest);
  platform::ReplayCaptureDevice::Options cameraOptions;
  cameraOptions.paced = true;
  cameraOptions.clock = clock;
  // The photo series tracks every fifth frame on the main queue: at most one waits there.
  cameraOptions.keepUpWith = platform::mainExecutor();
  cameraOptions.keepUpWithin = 5;
  auto opened = platform::ReplayCaptureDevice::open(options.recording, cameraOptions);
  if (const auto* error = std::get_if<platform::Error>(&opened)) return error->localizedDescription;
  const auto& camera = std::get<std::shared_ptr<platform::ReplayCaptureDevice>>(opened);
  std::vector<platform::DeviceMotion> motion;
  try {
    motion = platform::readMotionCsv(options.recording / "motion.csv");
  } catch (const platform::MotionCsvError& error) {
    return std::string(error.what());
  }

  // A plain new, as std::make_unique cannot reach the private constructor.
  std::unique_ptr<ReplayDevices> devices(new ReplayDevices);
  devices->clock_ = clock;
  devices->walkLength_ = camera->walkLength();
  const auto permission =
      options.cameraDenied ? platform::AuthorizationStatus::denied : platform::AuthorizationStatus::authorized;
  // The discovery that was installed before is returned here and kept for the destructor.
  devices->previousCameras_ = platform::installCaptureDeviceDiscovery(std::make_shared<platform::CaptureDeviceDiscovery>(
      std::vector<std::shared_ptr<platform::CaptureDevice>>{camera}, permission));
  devices->previousMotion_ = platform::installMotionSource(
      std::make_shared<platform::ReplayMotionSource>(std::move(motion), clock, options.motion));

  auto location = std::make_shared<platform::ScriptedLocationSource>();
  location->setAuthorizationStatus(platform::LocationAuthorizationStatus::authorizedWhenInUse);
  location->setAnswer(std::vector{options.location});
  LocationManager::shared().setSource(std::move(location));
  if (options.deviceTime) {
    devices->deviceTime_ = options.deviceTime;
    devices->deviceTime_->follow(clock);
  }
  return devices;
}

// Cuts the phone's clock loose first, as it is shared and may outlive the replay. Camera and
// motion go back to what this object replaced, so destroy it before installing a successor;
// otherwise the successor's devices would be displaced.
ReplayDevices::~ReplayDevices() {
  if (deviceTime_) deviceTime_->follow(nullptr);
  thermal_.reset();
  platform::installMotionSource(std::move(previousMotion_));
  platform::installCaptureDeviceDiscovery(std::move(previousCameras_));
}

void ReplayDevices::startWalk() {
  walkStarted_ = true;
  clock_->requestWalk(kWalkLeadIn);
}

double ReplayDevices::walkSeconds() const { return seconds(clock_->walkNow()); }

std::optional<double> ReplayDevices::walkLengthSeconds() const {
  return walkLength_ ? std::optional(seconds(*walkLength_)) : std::nullopt;
}

double ReplayDevices::playSeconds() const { return seconds(clock_->now()); }

void ReplayDevices::playThermal(std::vector<platform::ThermalStep> steps) {
  // The old script is destroyed before the new one is built. The assignment alone would build the
  // new one first, and both would exist for a moment on the same thermal source.
  thermal_.reset();
  thermal_ = std::make_unique<platform::ThermalScript>(platform::ThermalStateSource::shared(), std::move(steps));
}

}  // namespace vantelle::demo
