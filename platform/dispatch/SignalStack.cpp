#include "platform/dispatch/SignalStack.h"

#include <algorithm>
#include <csignal>

#include <sys/mman.h>
#include <unistd.h>

namespace platform {
namespace {

std::size_t pageSize() { return static_cast<std::size_t>(::sysconf(_SC_PAGESIZE)); }

}  // namespace

std::size_t SignalStack::size() {
  // backtrace() and its symbol writer need far more than MINSIGSTKSZ.
  constexpr std::size_t kWanted = 64 * 1024;
  const long minimum = ::sysconf(_SC_SIGSTKSZ);
  return std::max(kWanted, minimum > 0 ? static_cast<std::size_t>(minimum) : 0);
}

SignalStack::SignalStack() {
  stack_t current{};
  if (::sigaltstack(nullptr, &current) != 0 || !(current.ss_flags & SS_DISABLE)) return;
  // A guard page below the stack turns a handler that overruns it into a fault, not a silent overwrite.
  const std::size_t guard = pageSize();
  void* memory = ::mmap(nullptr, guard + size(), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (memory == MAP_FAILED) return;  // the thread runs without one, as it would have anyway
  ::mprotect(memory, guard, PROT_NONE);
  stack_t stack{};
  stack.ss_sp = static_cast<char*>(memory) + guard;
  stack.ss_size = size();
  if (::sigaltstack(&stack, nullptr) != 0) {
    ::munmap(memory, guard + size());
    return;
  }
  memory_ = memory;
}

SignalStack::~SignalStack() {
  if (memory_ == nullptr) return;
  stack_t off{};
  off.ss_flags = SS_DISABLE;
  ::sigaltstack(&off, nullptr);
  ::munmap(memory_, pageSize() + size());
}

}  // namespace platform
