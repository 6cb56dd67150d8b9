#include "platform/foundation/ThermalState.h"

#include <string>

namespace platform {

ThermalStateSource::ThermalStateSource(NotificationCenter& center) : center_(center) {}

ThermalStateSource& ThermalStateSource::shared() {
  static ThermalStateSource source(NotificationCenter::shared());
  return source;
}

void ThermalStateSource::setThermalState(ThermalState state) {
  if (state_.exchange(state) == state) return;
  center_.post({std::string(didChangeNotification), this, {{"thermalState", static_cast<int>(state)}}});
}

}  // namespace platform
