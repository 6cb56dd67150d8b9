#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/UserDefaults.h"

namespace platform {

// The defaults key under which identifierForVendor keeps its value.
inline constexpr std::string_view kVendorIdentifierKey = "VantelleIdentifierForVendor";

// The machine's model identifier: the `machine` field of uname ("x86_64", "aarch64"); empty if uname fails.
// While a ScopedDeviceModel lives, its model instead.
std::string deviceModelIdentifier();

// Makes deviceModelIdentifier() answer `model` for the whole process during its own lifetime (tests, and
// a host replaying another phone's recording), then puts back what was answered before. Scopes nest.
class ScopedDeviceModel {
 public:
  explicit ScopedDeviceModel(std::string model);
  ~ScopedDeviceModel();
  ScopedDeviceModel(const ScopedDeviceModel&) = delete;
  ScopedDeviceModel& operator=(const ScopedDeviceModel&) = delete;

 private:
  std::optional<std::string> previous_;  // the override this one replaced; none: uname
};

// This installation's vendor identifier, a UUID text (makeUuidString): made on the first call for `store`,
// kept in it under kVendorIdentifierKey and written to its file at once, then the same on every call.
std::string identifierForVendor(UserDefaults& store = UserDefaults::shared());

}  // namespace platform
