#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "Model/LocationInfo.h"
#include "platform/devices/LocationSource.h"

namespace vantelle {

// The one-shot location service: asks the device's location source for one fix with hundred-metre
// accuracy and describes it as a LocationInfo. Main thread only: requests, answers and callbacks.
// The framework never asks the user for permission; without it a request fails.
class LocationManager final : public platform::LocationSourceDelegate,
                              public std::enable_shared_from_this<LocationManager> {
 public:
  // The accuracy asked of the source, in metres.
  static constexpr double kDesiredAccuracy = 100;

  // Hears the outcome of a request: true and the fix, or false and none.
  std::function<void(bool success, std::optional<LocationInfo> info)> getLocationHandle;
  // Hears whether location use is authorised, each time a decision is made.
  std::function<void(bool authorized)> getAuthHandle;

  // A service over `source`, which it becomes the delegate of.
  static std::shared_ptr<LocationManager> make(std::shared_ptr<platform::LocationSource> source);

  // The process's service, created on first use. Its source answers nothing but failures until a
  // host gives it a real one with setSource.
  static LocationManager& shared();

  // Serves later requests from `source`, a host's own location service.
  void setSource(std::shared_ptr<platform::LocationSource> source);

  // Asks for one location; the answer reaches getLocationHandle later.
  void requestLocation();

  // The current authorisation status.
  platform::LocationAuthorizationStatus locationPermission() const;

  // `location` as a LocationInfo: its coordinate, its horizontal accuracy, its own time as local
  // "yyyy-MM-dd HH:mm:ss" in the main executor's zone, and the provider: "Unknown" without source
  // information, "Mock Location" when simulated, else by accuracy: "GPS" (horizontal at most 50 m and
  // a valid altitude), "Network" (horizontal above 100 m or no valid altitude) or "Mix".
  static LocationInfo parseLocation(const platform::Location& location);

  void didChangeAuthorization() override;
  void didUpdateLocations(const std::vector<platform::Location>& locations) override;
  void didFailWithError(const platform::Error& error) override;

 private:
  LocationManager() = default;

  std::shared_ptr<platform::LocationSource> source_;  // the device's location service
};

}  // namespace vantelle
