#pragma once

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include "platform/devices/CaptureDevice.h"

namespace platform {

// Whether the user lets the application use the camera.
enum class AuthorizationStatus { notDetermined, restricted, denied, authorized };

// The cameras of the machine in discovery order, and the user's camera permission. The host
// installs one at start (replay cameras in the demo, fakes in tests); until then there is no camera
// and access is authorised. Safe to use from any thread.
class CaptureDeviceDiscovery : public std::enable_shared_from_this<CaptureDeviceDiscovery> {
 public:
  // How the user answers an access request; the answer arrives on a global queue, as the platform's.
  using AccessAnswer = std::function<bool()>;

  explicit CaptureDeviceDiscovery(std::vector<std::shared_ptr<CaptureDevice>> devices = {},
                                  AuthorizationStatus status = AuthorizationStatus::authorized,
                                  AccessAnswer answer = [] { return true; });

  // The first camera of `type` at `position`, in discovery order; none when there is none.
  std::shared_ptr<CaptureDevice> defaultDevice(CaptureDeviceType type, CaptureDevicePosition position) const;
  // The system's default video camera: the first back camera, else the first camera.
  std::shared_ptr<CaptureDevice> defaultVideoDevice() const;
  const std::vector<std::shared_ptr<CaptureDevice>>& devices() const { return devices_; }

  AuthorizationStatus authorizationStatus() const;
  // Asks the user for access when not determined (the answer becomes the status) and calls
  // `completion` with whether access is granted, on a global queue. The discovery must be held by a
  // shared_ptr.
  void requestAccess(std::function<void(bool granted)> completion);

 private:
  const std::vector<std::shared_ptr<CaptureDevice>> devices_;
  const AccessAnswer answer_;
  mutable std::mutex mutex_;
  AuthorizationStatus status_;  // guarded by mutex_
};

// The discovery in use: the one installed, else one without cameras.
std::shared_ptr<CaptureDeviceDiscovery> captureDeviceDiscovery();
// Installs `discovery` for the whole process (null: none) and returns the one installed before.
std::shared_ptr<CaptureDeviceDiscovery> installCaptureDeviceDiscovery(std::shared_ptr<CaptureDeviceDiscovery> discovery);

// Installs a discovery for its own lifetime and puts the previous one back at its end.
class ScopedCaptureDeviceDiscovery {
 public:
  explicit ScopedCaptureDeviceDiscovery(std::shared_ptr<CaptureDeviceDiscovery> discovery)
      : previous_(installCaptureDeviceDiscovery(std::move(discovery))) {}
  ~ScopedCaptureDeviceDiscovery() { installCaptureDeviceDiscovery(std::move(previous_)); }
  ScopedCaptureDeviceDiscovery(const ScopedCaptureDeviceDiscovery&) = delete;
  ScopedCaptureDeviceDiscovery& operator=(const ScopedCaptureDeviceDiscovery&) = delete;

 private:
  std::shared_ptr<CaptureDeviceDiscovery> previous_;
};

}  // namespace platform
