#pragma once

#include <string>

namespace platform {

// A fresh random UUID (version 4, RFC 4122 variant) in the platform's text form: upper-case hexadecimal
// groups of 8, 4, 4, 4 and 12 digits joined by hyphens. Throws std::system_error only when the kernel
// gives no random bytes.
std::string makeUuidString();

}  // namespace platform
