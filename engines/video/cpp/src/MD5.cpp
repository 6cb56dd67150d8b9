#include "MD5.h"

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace Retail {
namespace {

constexpr std::size_t kBlockBytes = 64;

constexpr std::array<int, 64> kShifts = {
    7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22, 7, 12, 17, 22,
    5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20, 5, 9,  14, 20,
    4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23, 4, 11, 16, 23,
    6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21, 6, 10, 15, 21};

// T[i] = floor(2^32 |sin(i + 1)|), the additive constants as the RFC defines them.
const std::array<std::uint32_t, 64>& sineTable() {
  static const std::array<std::uint32_t, 64> table = [] {
    std::array<std::uint32_t, 64> t{};
    for (std::size_t i = 0; i < t.size(); ++i) {
      t[i] = static_cast<std::uint32_t>(std::floor(4294967296.0 * std::abs(std::sin(i + 1.0))));
    }
    return t;
  }();
  return table;
}

void processBlock(const unsigned char* block, std::array<std::uint32_t, 4>& state) {
  std::uint32_t words[16];
  for (int i = 0; i < 16; ++i) {
    words[i] = static_cast<std::uint32_t>(block[4 * i]) |
               static_cast<std::uint32_t>(block[4 * i + 1]) << 8 |
               static_cast<std::uint32_t>(block[4 * i + 2]) << 16 |
               static_cast<std::uint32_t>(block[4 * i + 3]) << 24;
  }
  const auto& T = sineTable();
  std::uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    std::uint32_t f;
    int g;
    if (i < 16) {
      f = (b & c) | (~b & d);
      g = i;
    } else if (i < 32) {
      f = (d & b) | (~d & c);
      g = (5 * i + 1) % 16;
    } else if (i < 48) {
      f = b ^ c ^ d;
      g = (3 * i + 5) % 16;
    } else {
      f = c ^ (b | ~d);
      g = (7 * i) % 16;
    }
    const std::uint32_t rotated = std::rotl(a + f + T[i] + words[g], kShifts[i]);
    a = d;
    d = c;
    c = b;
    b = b + rotated;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

}  // namespace

std::string MD5::md5(const void* bytes, std::size_t count) {
  std::array<std::uint32_t, 4> state = {0x67452301, 0xefcdab89, 0x98badcfe, 0x10325476};
  const auto* data = static_cast<const unsigned char*>(bytes);
  const std::size_t whole = count - count % kBlockBytes;
  for (std::size_t offset = 0; offset < whole; offset += kBlockBytes) {
    processBlock(data + offset, state);
  }

  // Padding: 0x80, zeros up to 56 mod 64, then the message length in bits, little-endian.
  unsigned char tail[2 * kBlockBytes] = {};
  const std::size_t rest = count - whole;
  if (rest > 0) {
    std::memcpy(tail, data + whole, rest);
  }
  tail[rest] = 0x80;
  const std::size_t tailBytes = rest < kBlockBytes - 8 ? kBlockBytes : 2 * kBlockBytes;
  const std::uint64_t bits = static_cast<std::uint64_t>(count) * 8;
  for (int i = 0; i < 8; ++i) {
    tail[tailBytes - 8 + i] = static_cast<unsigned char>(bits >> (8 * i));
  }
  for (std::size_t offset = 0; offset < tailBytes; offset += kBlockBytes) {
    processBlock(tail + offset, state);
  }

  static constexpr char kHex[] = "0123456789abcdef";
  std::string digest;
  digest.reserve(32);
  for (std::uint32_t word : state) {
    for (int i = 0; i < 4; ++i) {
      const unsigned byte = (word >> (8 * i)) & 0xff;
      digest += kHex[byte >> 4];
      digest += kHex[byte & 0xf];
    }
  }
  return digest;
}

}  // namespace Retail
