// flow_placeholder_networks DIR: writes the flow engine's placeholder networks into DIR as
// NAME.onnx, so a build can run the flow mode without trained networks.
#include <cstdio>
#include <exception>
#include <filesystem>
#include <fstream>

#include "placeholder_networks.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: flow_placeholder_networks DIR\n");
    return 2;
  }
  try {
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    for (const flowtest::PlaceholderNetwork& network : flowtest::placeholderNetworks()) {
      const std::filesystem::path file = folder / (network.name + ".onnx");
      std::ofstream out(file, std::ios::binary | std::ios::trunc);
      out.write(network.bytes.data(), static_cast<std::streamsize>(network.bytes.size()));
      if (!out.flush()) {
        std::fprintf(stderr, "flow_placeholder_networks: cannot write %s\n", file.c_str());
        return 1;
      }
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "flow_placeholder_networks: %s\n", e.what());
    return 1;
  }
  return 0;
}
