#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <variant>
#include <vector>

namespace nn::testing {

// One node attribute: an integer, a float or a list of integers.
struct Attribute {
  std::string name;                                                   // ONNX attribute name
  std::variant<std::int64_t, float, std::vector<std::int64_t>> value;  // its value
};

// Builds a small ONNX model (opset 11, float32 tensors) node by node, for tests and placeholder
// resources. OpenCV folds subgraphs that do not depend on an input, so every output must be
// computed from one; constantOutput() does that for fixed values.
class ModelBuilder {
 public:
  ModelBuilder();
  ~ModelBuilder();
  ModelBuilder(ModelBuilder&&) noexcept;
  ModelBuilder& operator=(ModelBuilder&&) noexcept;

  // Declares a graph input; a negative dimension is left open.
  ModelBuilder& input(const std::string& name, const std::vector<std::int64_t>& shape);
  // Declares a graph output; a negative dimension is left open.
  ModelBuilder& output(const std::string& name, const std::vector<std::int64_t>& shape);
  // Adds a float32 weight tensor.
  ModelBuilder& weights(const std::string& name, const std::vector<std::int64_t>& shape,
                        const std::vector<float>& values);
  // Adds a one-dimensional int64 weight tensor (shapes, axes, perms).
  ModelBuilder& integers(const std::string& name, const std::vector<std::int64_t>& values);
  // Adds a node computing `outputs` from `inputs`.
  ModelBuilder& node(const std::string& opType, const std::vector<std::string>& inputs,
                     const std::vector<std::string>& outputs, const std::vector<Attribute>& attributes = {});

  // Adds nodes making `name` (of `shape`) hold `values` (row-major) whatever the declared 4-D
  // input `from` holds: global average pool, a 1 x 1 convolution with zero weights whose bias
  // holds the values, and a reshape.
  ModelBuilder& constantOutput(const std::string& from, const std::string& name, const std::vector<std::int64_t>& shape,
                               const std::vector<float>& values);

  // The serialized model.
  std::string bytes() const;
  // Writes the serialized model to `path`; throws std::runtime_error when it cannot.
  void save(const std::filesystem::path& path) const;

 private:
  struct Model;
  std::unique_ptr<Model> model_;  // the ONNX protobuf message, kept out of this header
};

}  // namespace nn::testing
