#pragma once

#include <string>
#include <string_view>

#include "platform/foundation/UserDefaults.h"

namespace platform {

// The defaults key under which identifierForVendor keeps its value.
inline constexpr std::string_view kVendorIdentifierKey = "VantelleIdentifierForVendor";

// The machine's model identifier: the `machine` field of uname ("x86_64", "aarch64"); empty if uname fails.
std::string deviceModelIdentifier();

// This installation's vendor identifier, a UUID text (makeUuidString): made on the first call for `store`,
// kept in it under kVendorIdentifierKey and written to its file at once, then the same on every call.
std::string identifierForVendor(UserDefaults& store = UserDefaults::shared());

}  // namespace platform
