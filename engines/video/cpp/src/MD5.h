#pragma once

#include <cstddef>
#include <string>

namespace Retail {

// RFC 1321 message digest; names the shot files.
class MD5 {
 public:
  // Digest of count bytes as 32 lower-case hexadecimal digits.
  static std::string md5(const void* bytes, std::size_t count);
};

}  // namespace Retail
