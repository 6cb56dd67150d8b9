#include "platform/foundation/ThermalState.h"

namespace platform {

ThermalStateSource::ThermalStateSource(NotificationCenter& center) : center_(center) {}

ThermalStateSource& ThermalStateSource::shared() {
  static ThermalStateSource source(NotificationCenter::shared());
  return source;
}

void ThermalStateSource::setThermalState(ThermalState state) {
  if (state_.exchange(state) == state) return;
  center_.post({didChangeNotification, this, {{"thermalState", static_cast<int>(state)}}});
}

}  // namespace platform
