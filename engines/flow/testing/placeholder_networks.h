// Stand-ins for the flow engine's three trained networks, which do not exist here: they load,
// run and answer with the tensor names and shapes the engine reads. A host replaces them with
// trained networks.
#pragma once

#include <string>
#include <vector>

namespace flowtest {

// One model resource: its name (type "onnx") and its serialized bytes.
struct PlaceholderNetwork {
  std::string name;   // "best_int8", "xfeat_2048_1280x720_fp16" or "lighterglue_L3_fp16"
  std::string bytes;  // ONNX model
};

// The unit detector (never reports a box), XFeature (one zero-score keypoint) and LightGlue.
std::vector<PlaceholderNetwork> placeholderNetworks();

}  // namespace flowtest
