#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <string>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

namespace platform {

// Raw bytes kept in the defaults store.
using DefaultsBytes = std::vector<std::uint8_t>;

// One stored value; the alternative is the kind it was set as, and only that kind's getter reads it.
using DefaultsValue = std::variant<std::string, std::int64_t, double, bool, DefaultsBytes, nlohmann::json>;

// Every stored value by key, in key order (which is also the file's order).
using DefaultsValues = std::map<std::string, DefaultsValue, std::less<>>;

}  // namespace platform
