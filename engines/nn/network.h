#pragma once

#include <filesystem>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/dnn/dnn.hpp>

#include "nn/model_file.h"
#include "nn/result.h"
#include "nn/tensor.h"

namespace nn {

// Settings that callers written for the phone's inference library pass along. Both are accepted
// and ignored: OpenCV's thread pool is process-wide (a library must not resize it) and its CPU
// backend always computes in float32.
struct RuntimeOptions {
  int threads = 4;            // worker threads per run
  bool lowPrecision = false;  // 16-bit arithmetic
};

// A model ready to run: float32 tensors in, float32 tensors out, images as NCHW planes.
// Index outputs (matches, labels) arrive as floats: round and range-check them.
// One caller at a time; clone() gives another caller a network of its own.
class Network {
 public:
  // Builds a network fed by every declared input and producing every declared output.
  static Result<Network> create(const ModelFile& file, const RuntimeOptions& options = {});
  // Builds a network fed by `inputNames` and producing `outputNames`, in those orders. The
  // inputs must name every declared input; outputs must be declared outputs.
  static Result<Network> create(const ModelFile& file, const std::vector<std::string>& inputNames,
                                const std::vector<std::string>& outputNames, const RuntimeOptions& options = {});
  // Reads the model at `path` and builds it by tensor names.
  static Result<Network> load(const std::filesystem::path& path, const std::vector<std::string>& inputNames,
                              const std::vector<std::string>& outputNames, const RuntimeOptions& options = {});
  // Parses the model held in `bytes` and builds it by tensor names.
  static Result<Network> load(std::span<const unsigned char> bytes, const std::vector<std::string>& inputNames,
                              const std::vector<std::string>& outputNames, const RuntimeOptions& options = {});

  Network(Network&&) = default;
  Network& operator=(Network&&) = default;
  Network(const Network&) = delete;
  Network& operator=(const Network&) = delete;

  // A second, independent network re-built from the same model bytes, with the same names.
  Result<Network> clone() const;

  // The inputs run() takes, in order.
  const std::vector<TensorInfo>& inputs() const { return inputs_; }
  // The outputs run() gives, in order.
  const std::vector<TensorInfo>& outputs() const { return outputs_; }
  // The model this network was built from.
  const ModelFile& modelFile() const { return file_; }

  // Runs once. `inputs` follow inputs() and must fit their declared shapes; `outputs` is resized
  // to one tensor per outputs() entry, reusing each buffer that already has the right size.
  // A rank-1 tensor is held as an n x 1 matrix.
  Status run(std::span<const cv::Mat> inputs, std::vector<cv::Mat>& outputs);

 private:
  Network(ModelFile file, cv::dnn::Net net, std::vector<TensorInfo> inputs, std::vector<TensorInfo> outputs,
          RuntimeOptions options);

  ModelFile file_;                         // source bytes, kept for clone()
  cv::dnn::Net net_;                       // the OpenCV network; its state is per run
  std::vector<TensorInfo> inputs_;         // fed tensors, in run() order
  std::vector<TensorInfo> outputs_;        // produced tensors, in run() order
  std::vector<std::string> outputNames_;   // outputs_' names, as OpenCV's forward takes them
  std::vector<cv::Mat> produced_;          // OpenCV's output views, overwritten by the next run
  RuntimeOptions options_;                 // passed on to clones
};

}  // namespace nn
