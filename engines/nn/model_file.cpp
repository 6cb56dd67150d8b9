#include "nn/model_file.h"

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <limits>
#include <set>

#include <onnx/onnx_pb.h>

#include "nn/graph_wiring.h"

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

// How a tensor's values are stored: bytes per value in raw_data, and how many entries of its
// typed list (float_data, int32_data, ...) one value takes. None for a type we cannot size.
struct Storage {
  std::size_t rawBytes;
  int typedEntries;
};

std::optional<Storage> storageOf(int32_t dataType) {
  using T = onnx::TensorProto;
  switch (dataType) {
    case T::FLOAT: case T::INT32: case T::UINT32: return Storage{4, 1};
    case T::UINT8: case T::INT8: case T::BOOL: return Storage{1, 1};
    case T::UINT16: case T::INT16: case T::FLOAT16: case T::BFLOAT16: return Storage{2, 1};
    case T::INT64: case T::UINT64: case T::DOUBLE: return Storage{8, 1};
    case T::COMPLEX64: return Storage{8, 2};
    case T::COMPLEX128: return Storage{16, 2};
    case T::STRING: return Storage{0, 1};
    default: return std::nullopt;
  }
}

// Entries in the typed list the type keeps its values in.
int typedEntries(const onnx::TensorProto& tensor) {
  using T = onnx::TensorProto;
  switch (tensor.data_type()) {
    case T::FLOAT: case T::COMPLEX64: return tensor.float_data_size();
    case T::INT64: return tensor.int64_data_size();
    case T::DOUBLE: case T::COMPLEX128: return tensor.double_data_size();
    case T::UINT32: case T::UINT64: return tensor.uint64_data_size();
    case T::STRING: return tensor.string_data_size();
    default: return tensor.int32_data_size();
  }
}

// Whether `tensor` holds exactly the values its dimensions and type declare. OpenCV's importer
// trusts the declaration and reads that many values from whatever the file holds, past its
// end when the file holds fewer.
bool holdsItsDeclaredValues(const onnx::TensorProto& tensor) {
  const std::optional<Storage> storage = storageOf(tensor.data_type());
  if (!storage) return false;
  uint64_t values = 1;
  for (const int64_t dim : tensor.dims()) {
    if (dim < 0 || __builtin_mul_overflow(values, static_cast<uint64_t>(dim), &values)) return false;
  }
  const std::size_t raw = tensor.raw_data().size();
  const int typed = typedEntries(tensor);
  if (raw == 0 && typed == 0) return values == 0;
  uint64_t bytes = 0;
  uint64_t entries = 0;
  return !__builtin_mul_overflow(values, uint64_t{storage->rawBytes}, &bytes) &&
         !__builtin_mul_overflow(values, static_cast<uint64_t>(storage->typedEntries), &entries) &&
         (raw == 0 || (storage->rawBytes > 0 && raw == bytes)) && (typed == 0 || uint64_t(typed) == entries);
}

// The first tensor of the graph, weights or node attributes, that does not hold what it declares.
const onnx::TensorProto* firstMisdeclaredTensor(const onnx::GraphProto& graph) {
  for (const auto& initializer : graph.initializer()) {
    if (!holdsItsDeclaredValues(initializer)) return &initializer;
  }
  for (const auto& node : graph.node()) {
    for (const auto& attribute : node.attribute()) {
      if (attribute.has_t() && !holdsItsDeclaredValues(attribute.t())) return &attribute.t();
      for (const auto& tensor : attribute.tensors()) {
        if (!holdsItsDeclaredValues(tensor)) return &tensor;
      }
    }
  }
  return nullptr;
}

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
  if (const onnx::TensorProto* tensor = firstMisdeclaredTensor(model.graph())) {
    return fail("tensor \"" + tensor->name() + "\" holds other than its shape and type declare");
  }
  if (std::optional<std::string> fault = wiringFault(model.graph())) return fail(*fault);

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
