#pragma once

#include <optional>
#include <string>

#include <onnx/onnx_pb.h>

namespace nn {

// What is wrong with how `graph` wires its tensors, or nothing when every node reads only graph
// inputs, weights and outputs of earlier nodes (ONNX's topological order, which rules out
// cycles), each tensor is produced once, and every declared output is produced. Subgraphs of
// node attributes are checked the same way, seeing the names of the graph around them.
//
// OpenCV's importer follows a name that nothing produces into memory it does not own, so a
// model is refused here before it reaches it.
std::optional<std::string> wiringFault(const onnx::GraphProto& graph);

}  // namespace nn
