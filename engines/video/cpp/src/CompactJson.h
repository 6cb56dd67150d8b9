#pragma once

#include <string>

#include <nlohmann/json.hpp>

namespace Retail {

// The compact JSON text json11 writes, byte for byte: ", " and ": " separators, object keys in
// byte order, integers in decimal, doubles as "%.17g" in the C locale, non-finite doubles as null.
// Throws std::invalid_argument for a binary value, which has no JSON text.
std::string toCompactJson(const nlohmann::json& value);

}  // namespace Retail
