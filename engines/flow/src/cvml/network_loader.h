// How the three flow networks are loaded, published as process-wide instances and copied.
#pragma once

#include <atomic>
#include <cstddef>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "nn/network.h"

namespace cvml {

// Tensor names of one flow network, in the order its inputs are fed and its
// outputs are read, and the text its constructors throw when it cannot load.
struct NetworkNames {
  std::vector<std::string> inputs;   // fed in this order
  std::vector<std::string> outputs;  // read by this position
  const char* load_error;            // thrown as std::runtime_error
};

// The network in the model file at `path`; throws when it cannot be loaded.
std::unique_ptr<nn::Network> loadNetwork(const char* path, const NetworkNames& names);
// The network in `length` bytes at `data`, set for low precision; throws when
// it cannot be loaded.
std::unique_ptr<nn::Network> loadNetwork(const unsigned char* data, size_t length, const NetworkNames& names);

// A working copy of `network` for another thread, re-read from the same model; throws
// std::runtime_error naming `owner` when there is no network or the copy fails.
std::unique_ptr<nn::Network> cloneNetwork(const nn::Network* network, const std::string& owner);

// The object a network class last published; throws std::runtime_error(`missing`) when none is.
template <class T>
T* publishedInstance(const std::atomic<T*>& instance, const char* missing) {
  T* published = instance.load();
  if (published == nullptr) throw std::runtime_error(missing);
  return published;
}

// Withdraws `self` unless a later construction has published another object since.
template <class T>
void withdrawInstance(std::atomic<T*>& instance, T* self) {
  instance.compare_exchange_strong(self, nullptr);
}

}  // namespace cvml
