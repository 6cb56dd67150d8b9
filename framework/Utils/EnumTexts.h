#pragma once

// Enumerations whose cases have fixed texts (what the host or a file receives), one table each.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace vantelle {

// Each case of E with its text.
template <class E, std::size_t N>
using EnumTexts = std::array<std::pair<E, std::string_view>, N>;

// The text of `value`; empty when the table lacks it.
template <class E, std::size_t N>
constexpr std::string_view textOf(const EnumTexts<E, N>& table, E value) {
  for (const auto& [candidate, text] : table) {
    if (candidate == value) return text;
  }
  return {};
}

// The case whose text is exactly `text`; none for any other text.
template <class E, std::size_t N>
constexpr std::optional<E> caseOf(const EnumTexts<E, N>& table, std::string_view text) {
  for (const auto& [value, candidate] : table) {
    if (candidate == text) return value;
  }
  return std::nullopt;
}

}  // namespace vantelle
