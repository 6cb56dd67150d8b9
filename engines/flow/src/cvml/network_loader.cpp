#include "flow/src/cvml/network_loader.h"

#include <span>
#include <stdexcept>

namespace cvml {
namespace {

std::unique_ptr<nn::Network> loaded(nn::Result<nn::Network> network, const NetworkNames& names) {
  if (!network) throw std::runtime_error(names.load_error);
  return std::make_unique<nn::Network>(std::move(*network));
}

}  // namespace

std::unique_ptr<nn::Network> loadNetwork(const char* path, const NetworkNames& names) {
  if (path == nullptr) throw std::runtime_error(names.load_error);
  return loaded(nn::Network::load(path, names.inputs, names.outputs, {.threads = 4}), names);
}

std::unique_ptr<nn::Network> loadNetwork(const unsigned char* data, size_t length, const NetworkNames& names) {
  const std::span<const unsigned char> bytes(data, data == nullptr ? 0 : length);
  return loaded(nn::Network::load(bytes, names.inputs, names.outputs, {.threads = 4, .lowPrecision = true}), names);
}

std::unique_ptr<nn::Network> cloneNetwork(const nn::Network* network, const std::string& owner) {
  if (network == nullptr) throw std::runtime_error(owner + " holds no model");
  auto clone = network->clone();
  if (!clone) throw std::runtime_error(owner + " clone failed: " + clone.error());
  return std::make_unique<nn::Network>(std::move(*clone));
}

}  // namespace cvml
