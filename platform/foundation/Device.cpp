#include "platform/foundation/Device.h"

#include <mutex>

#include <sys/utsname.h>

#include "platform/foundation/Uuid.h"

namespace platform {

std::string deviceModelIdentifier() {
  utsname name{};
  if (::uname(&name) != 0) return "";
  return name.machine;
}

std::string identifierForVendor(UserDefaults& store) {
  if (auto stored = store.getString(kVendorIdentifierKey)) return *stored;
  // Two first calls at once must not each make and hand out their own identifier.
  static std::mutex making;
  std::lock_guard lock(making);
  if (auto stored = store.getString(kVendorIdentifierKey)) return *stored;
  auto identifier = makeUuidString();
  store.setString(kVendorIdentifierKey, identifier);
  store.synchronize();
  return identifier;
}

}  // namespace platform
