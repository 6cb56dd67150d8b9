#include "nn/model_file.h"

#include <fstream>
#include <iterator>
#include <limits>
#include <set>

#include <onnx/onnx_pb.h>

namespace nn {
namespace {

TensorInfo toTensorInfo(const onnx::ValueInfoProto& value) {
  TensorInfo info{value.name(), {}};
  for (const auto& dim : value.type().tensor_type().shape().dim()) {
    const bool fixed = dim.has_dim_value() && dim.dim_value() >= 0;
    info.shape.push_back(fixed ? dim.dim_value() : kOpenDimension);
  }
  return info;
}

Result<ModelFile> fail(const std::string& reason) { return Error{"ONNX model: " + reason}; }

}  // namespace

Result<ModelFile> ModelFile::read(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail("cannot open " + path.string());
  std::vector<unsigned char> bytes{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  if (in.bad()) return fail("cannot read " + path.string());
  return parse(bytes);
}

Result<ModelFile> ModelFile::parse(std::span<const unsigned char> bytes) {
  if (bytes.empty()) return fail("no bytes");
  if (bytes.size() > static_cast<std::size_t>(std::numeric_limits<int>::max())) return fail("larger than 2 GiB");
  onnx::ModelProto model;
  if (!model.ParseFromArray(bytes.data(), static_cast<int>(bytes.size()))) return fail("not a model file");
  if (!model.has_graph() || model.graph().node_size() == 0) return fail("no graph");

  ModelFile file;
  const onnx::GraphProto& graph = model.graph();
  // Older exporters also list weights among the inputs; they are not fed by the caller.
  std::set<std::string> weights;
  for (const auto& initializer : graph.initializer()) weights.insert(initializer.name());
  for (const auto& input : graph.input()) {
    if (!weights.contains(input.name())) file.inputs_.push_back(toTensorInfo(input));
  }
  for (const auto& output : graph.output()) file.outputs_.push_back(toTensorInfo(output));
  if (file.inputs_.empty() || file.outputs_.empty()) return fail("graph without inputs or outputs");
  file.bytes_ = std::make_shared<const std::vector<unsigned char>>(bytes.begin(), bytes.end());
  return file;
}

}  // namespace nn
