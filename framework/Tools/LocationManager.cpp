#include "Tools/LocationManager.h"

#include <stdexcept>

#include "Utils/Console.h"
#include "Utils/NumberText.h"
#include "platform/devices/ScriptedLocationSource.h"
#include "platform/dispatch/DateFormat.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {

using platform::LocationAuthorizationStatus;

std::shared_ptr<LocationManager> LocationManager::make(std::shared_ptr<platform::LocationSource> source) {
  std::shared_ptr<LocationManager> manager(new LocationManager());
  manager->setSource(std::move(source));
  return manager;
}

LocationManager& LocationManager::shared() {
  static const std::shared_ptr<LocationManager> manager = make(std::make_shared<platform::ScriptedLocationSource>());
  return *manager;
}

void LocationManager::setSource(std::shared_ptr<platform::LocationSource> source) {
  if (!source) throw std::invalid_argument("LocationManager::setSource: no source");
  source->setDesiredAccuracy(kDesiredAccuracy);
  source->setDelegate(weak_from_this());
  source_ = std::move(source);
}

void LocationManager::requestLocation() { source_->requestLocation(); }

LocationAuthorizationStatus LocationManager::locationPermission() const {
  const auto status = source_->authorizationStatus();
  printLine("location authorizationStatus is " + integerText(static_cast<int>(status)));
  return status;
}

LocationInfo LocationManager::parseLocation(const platform::Location& location) {
  const double h = location.horizontalAccuracy, v = location.verticalAccuracy;
  std::string provider;
  if (!location.sourceInformation) {
    provider = "Unknown";
  } else if (location.sourceInformation->isSimulatedBySoftware) {
    provider = "Mock Location";
  } else if (h <= 50 && v >= 0) {
    provider = "GPS";
  } else if (h > 100 || v < 0) {
    provider = "Network";
  } else {
    provider = "Mix";
  }
  const auto zone = platform::mainExecutor()->clock().timeZone();
  return LocationInfo{location.latitude, location.longitude, h,
                      platform::formatDate(location.timestamp, zone, "yyyy-MM-dd HH:mm:ss"), std::move(provider)};
}

void LocationManager::didChangeAuthorization() {
  if (!getAuthHandle) return;
  const auto status = locationPermission();
  if (status == LocationAuthorizationStatus::notDetermined) return;
  getAuthHandle(status == LocationAuthorizationStatus::authorizedAlways ||
                status == LocationAuthorizationStatus::authorizedWhenInUse);
}

void LocationManager::didUpdateLocations(const std::vector<platform::Location>& locations) {
  if (locations.empty()) return;
  const LocationInfo info = parseLocation(locations.back());
  printLine("location latitude: " + doubleText(info.latitude) + ", longitude: " + doubleText(info.longitude));
  printLine("location accuracy: " + doubleText(info.accuracy) + "m");
  printLine("location timestamp: " + info.timestamp);
  printLine("location provider: " + info.provider);
  if (getLocationHandle) getLocationHandle(true, info);
}

void LocationManager::didFailWithError(const platform::Error& error) {
  if (getLocationHandle) getLocationHandle(false, std::nullopt);
  printLine("get location failed. error:" + error.localizedDescription);
}

}  // namespace vantelle
