#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "platform/dispatch/Clock.h"
#include "platform/foundation/Error.h"

namespace platform {

// Whether the application may use the device's location, with the phone platform's numbers.
enum class LocationAuthorizationStatus {
  notDetermined = 0,        // the user has not been asked
  restricted = 1,           // the device does not allow it
  denied = 2,               // the user said no
  authorizedAlways = 3,     // allowed at any time
  authorizedWhenInUse = 4,  // allowed while the application is in use
};

// How a fix was produced, as far as the platform knows it.
struct LocationSourceInformation {
  bool isSimulatedBySoftware = false;  // made up by a simulator or a location-spoofing tool
  bool isProducedByAccessory = false;  // came from an external accessory
};

// One location fix.
struct Location {
  double latitude = 0;            // degrees, north positive
  double longitude = 0;           // degrees, east positive
  double horizontalAccuracy = 0;  // metres; negative when the coordinate is invalid
  double verticalAccuracy = 0;    // metres; negative when the altitude is invalid
  WallTime timestamp;             // when the fix was taken
  std::optional<LocationSourceInformation> sourceInformation;  // none when the platform gives none
};

// Receives a location source's answers, on the main executor.
class LocationSourceDelegate {
 public:
  virtual ~LocationSourceDelegate() = default;

  // The authorisation status changed; read it from the source.
  virtual void didChangeAuthorization() = 0;

  // A request produced `locations`, oldest first (never empty).
  virtual void didUpdateLocations(const std::vector<Location>& locations) = 0;

  // A request failed (no permission, no fix).
  virtual void didFailWithError(const Error& error) = 0;
};

// The device's location service: one-shot requests answered through the delegate on the main
// executor. The delegate is held weakly; answers for a delegate that is gone are dropped.
class LocationSource {
 public:
  virtual ~LocationSource() = default;

  // The current authorisation status.
  virtual LocationAuthorizationStatus authorizationStatus() const = 0;

  // Sets who hears the answers.
  virtual void setDelegate(std::weak_ptr<LocationSourceDelegate> delegate) = 0;

  // The accuracy wanted, in metres; the source may do better or worse.
  virtual void setDesiredAccuracy(double metres) = 0;

  // Asks for one location; the answer comes later, as one delegate call.
  virtual void requestLocation() = 0;
};

}  // namespace platform
