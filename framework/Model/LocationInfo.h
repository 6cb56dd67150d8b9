#pragma once

#include <string>

namespace vantelle {

// One location fix as photos record it. A default value is the "no fix" record the system keeps
// until a fix arrives and stores when a request fails.
struct LocationInfo {
  double latitude = 0;               // degrees, north positive
  double longitude = 0;              // degrees, east positive
  double accuracy = 0;               // horizontal accuracy in metres, as the platform reports it
  std::string timestamp = "0";       // the fix's own local time, "yyyy-MM-dd HH:mm:ss"; "0" without a fix
  std::string provider = "Unknown";  // "Mock Location", "GPS", "Network", "Mix" or "Unknown"

  // True for a real fix rather than the "no fix" record.
  bool hasFix() const { return timestamp != "0"; }

  friend bool operator==(const LocationInfo&, const LocationInfo&) = default;
};

}  // namespace vantelle
