#include "Utils/CountdownTime.h"

#include <cmath>

namespace vantelle {

std::optional<std::int64_t> countdownTime(const nlohmann::json& userInfo) {
  if (!userInfo.is_object()) return std::nullopt;
  const auto found = userInfo.find("countdownTime");
  if (found == userInfo.end()) return std::nullopt;
  if (found->is_number_integer()) {
    if (found->is_number_unsigned() && found->get<std::uint64_t>() > INT64_MAX) return std::nullopt;
    return found->get<std::int64_t>();
  }
  if (!found->is_number_float()) return std::nullopt;
  const double seconds = found->get<double>();
  // 2^63 itself is out of range; every double below it converts exactly.
  if (std::trunc(seconds) != seconds || std::fabs(seconds) >= 9223372036854775808.0) return std::nullopt;
  return static_cast<std::int64_t>(seconds);
}

}  // namespace vantelle
