#pragma once

// Waiting for what other threads do: a test waits for the event itself, never for a guessed time,
// so that a slow or busy machine only makes it wait longer.

#include <chrono>
#include <thread>

namespace test_support {

// How long a wait goes on before it counts as a hang: far beyond what any machine, however busy or
// slowed by a sanitizer, needs for what the tests wait for.
inline constexpr std::chrono::seconds kHangCeiling{180};

// Polls `done` until it holds (true) or the ceiling passes (false).
template <class Condition>
bool eventually(Condition done, std::chrono::steady_clock::duration ceiling = kHangCeiling) {
  const auto deadline = std::chrono::steady_clock::now() + ceiling;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

}  // namespace test_support
