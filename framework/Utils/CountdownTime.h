#pragma once

#include <cstdint>
#include <optional>

#include <nlohmann/json.hpp>

namespace vantelle {

// The "countdownTime" of the host's countdown notification (NotificationNames::countdown): seconds
// left, when the user information holds an integer there (an integral number such as 30.0 counts);
// none when it is missing, not a number or not integral.
std::optional<std::int64_t> countdownTime(const nlohmann::json& userInfo);

}  // namespace vantelle
