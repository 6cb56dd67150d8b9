#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "nn/result.h"
#include "nn/tensor.h"

namespace nn {

// An ONNX model's bytes and the inputs and outputs its graph declares.
//
// OpenCV's dnn module cannot report a model's declared tensors, so they are read here from the
// file itself. ONNX has no dimension-order tag: every tensor counts as channel-first (NCHW).
class ModelFile {
 public:
  // Reads the model at `path`; fails when the file cannot be read or holds no ONNX graph, or one
  // whose tensors hold other than they declare or are not wired as ONNX requires.
  static Result<ModelFile> read(const std::filesystem::path& path);
  // Takes a copy of the model held in `bytes`; fails as read() does.
  static Result<ModelFile> parse(std::span<const unsigned char> bytes);

  // The graph's inputs (weights excluded), in file order.
  const std::vector<TensorInfo>& inputs() const { return inputs_; }
  // The graph's outputs, in file order.
  const std::vector<TensorInfo>& outputs() const { return outputs_; }
  // The serialized model, shared by every network built from it.
  std::span<const unsigned char> bytes() const { return *bytes_; }

 private:
  ModelFile() = default;

  std::shared_ptr<const std::vector<unsigned char>> bytes_;  // immutable, shared with copies
  std::vector<TensorInfo> inputs_;                            // declared graph inputs
  std::vector<TensorInfo> outputs_;                           // declared graph outputs
};

}  // namespace nn
