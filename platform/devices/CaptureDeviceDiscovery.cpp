/*
 * Looks up cameras in a list given at construction, settles the camera permission, and holds the
 * one discovery object shared by the whole process. The permission status is guarded by a mutex
 * because requestAccess settles it on a global queue while other threads may read it.
 */
#include "platform/devices/CaptureDeviceDiscovery.h"

#include <atomic>

#include "platform/dispatch/QueueProvider.h"

namespace platform {

CaptureDeviceDiscovery::CaptureDeviceDiscovery(std::vector<std::shared_ptr<CaptureDevice>> devices,
                                               AuthorizationStatus status, AccessAnswer answer)
    : devices_(std::move(devices)), answer_(std::move(answer)), status_(status) {}

std::shared_ptr<CaptureDevice> CaptureDeviceDiscovery::defaultDevice(CaptureDeviceType type,
                                                                     CaptureDevicePosition position) const {
  for (const auto& device : devices_) {
    if (device->deviceType() == type && device->position() == position) return device;
  }
  return nullptr;
}

std::shared_ptr<CaptureDevice> CaptureDeviceDiscovery::defaultVideoDevice() const {
  for (const auto& device : devices_) {
    if (device->position() == CaptureDevicePosition::back) return device;
  }
  // Without a back camera the first in the list serves, and an empty list gives null.
  return devices_.empty() ? nullptr : devices_.front();
}

AuthorizationStatus CaptureDeviceDiscovery::authorizationStatus() const {
  const std::lock_guard lock(mutex_);
  return status_;
}

void CaptureDeviceDiscovery::requestAccess(std::function<void(bool granted)> completion) {
  // The captured self keeps this object alive until the task has run; it must therefore be owned
  // by a shared_ptr.
  globalQueue(QualityOfService::userInitiated)->post([this, self = shared_from_this(), completion = std::move(completion)] {
    bool granted = false;
    {
      // Held while answer_ runs, so a second request waits and then finds the status settled
      // instead of asking again. answer_ must not call authorizationStatus, which takes the same
      // mutex.
      const std::lock_guard lock(mutex_);
      if (status_ == AuthorizationStatus::notDetermined) {
        // With no answer function the request is denied.
        status_ = answer_ && answer_() ? AuthorizationStatus::authorized : AuthorizationStatus::denied;
      }
      granted = status_ == AuthorizationStatus::authorized;
    }
    // Called after the mutex is released, so the completion may read the status; it runs on the
    // queue, not on the caller's thread.
    if (completion) completion(granted);
  });
}

namespace {

std::atomic<std::shared_ptr<CaptureDeviceDiscovery>>& installed() {
  static std::atomic<std::shared_ptr<CaptureDeviceDiscovery>> discovery;
  return discovery;
}

}  // namespace

std::shared_ptr<CaptureDeviceDiscovery> captureDeviceDiscovery() {
  if (auto discovery = installed().load()) return discovery;
  // One shared fallback, so repeated calls with nothing installed return the same object.
  static const auto none = std::make_shared<CaptureDeviceDiscovery>();
  return none;
}

std::shared_ptr<CaptureDeviceDiscovery> installCaptureDeviceDiscovery(std::shared_ptr<CaptureDeviceDiscovery> discovery) {
  // Hands back the previous object, so a caller can reinstall it later; installing null brings
  // back the fallback.
  return installed().exchange(std::move(discovery));
}

}  // namespace platform
