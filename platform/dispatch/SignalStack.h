#pragma once

#include <cstddef>

namespace platform {

// An alternate signal stack for the calling thread, for as long as the object lives: a handler
// installed with SA_ONSTACK (the crash handlers) then still runs when the thread's own stack is used
// up. A thread can only be given one by itself, so every thread the platform starts (pools, serial
// queues, and with them the timers on them) makes one first; a thread that already has one keeps it.
// Create and destroy it on the same thread.
class SignalStack {
 public:
  SignalStack();
  ~SignalStack();
  SignalStack(const SignalStack&) = delete;
  SignalStack& operator=(const SignalStack&) = delete;

  // The size of each stack: room for a handler that walks and writes the call stack.
  static std::size_t size();

 private:
  void* memory_ = nullptr;  // the stack with a guard page below it; null when the thread had one already
};

}  // namespace platform
