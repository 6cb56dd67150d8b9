#include "platform/dispatch/TimeZone.h"

#include <ctime>
#include <stdexcept>

namespace platform {

std::chrono::seconds TimeZone::offsetAt(std::chrono::system_clock::time_point time) const {
  if (fixedOffset_) return *fixedOffset_;
  const std::time_t seconds =
      std::chrono::floor<std::chrono::seconds>(time).time_since_epoch().count();
  std::tm local{};
  if (localtime_r(&seconds, &local) == nullptr) {
    throw std::out_of_range("TimeZone: the system zone cannot place this instant");
  }
  return std::chrono::seconds{local.tm_gmtoff};
}

}  // namespace platform
