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

}  // namespace cvml
