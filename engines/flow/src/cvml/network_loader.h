// How the three flow networks are loaded and copied.
#pragma once

#include <cstddef>
#include <memory>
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

}  // namespace cvml
