#include "platform/foundation/Device.h"

#include <mutex>

#include <sys/utsname.h>

#include "platform/foundation/Uuid.h"

namespace platform {
namespace {

struct ModelOverride {
  std::mutex mutex;                 // guards model
  std::optional<std::string> model;  // none: uname's answer
};

ModelOverride& modelOverride() {
  static ModelOverride state;
  return state;
}

// Puts `model` in place and gives what was there.
std::optional<std::string> exchangeModel(std::optional<std::string> model) {
  auto& state = modelOverride();
  std::lock_guard lock(state.mutex);
  std::swap(state.model, model);
  return model;
}

}  // namespace

ScopedDeviceModel::ScopedDeviceModel(std::string model) : previous_(exchangeModel(std::move(model))) {}

ScopedDeviceModel::~ScopedDeviceModel() { exchangeModel(std::move(previous_)); }

std::string deviceModelIdentifier() {
  {
    auto& state = modelOverride();
    std::lock_guard lock(state.mutex);
    if (state.model) return *state.model;
  }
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
