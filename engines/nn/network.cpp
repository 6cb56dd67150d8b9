#include "nn/network.h"

#include <algorithm>
#include <optional>

namespace nn {
namespace {

std::optional<TensorInfo> findByName(const std::vector<TensorInfo>& tensors, const std::string& name) {
  const auto it = std::find_if(tensors.begin(), tensors.end(), [&](const TensorInfo& t) { return t.name == name; });
  if (it == tensors.end()) return std::nullopt;
  return *it;
}

std::vector<std::string> namesOf(const std::vector<TensorInfo>& tensors) {
  std::vector<std::string> names;
  for (const TensorInfo& tensor : tensors) names.push_back(tensor.name);
  return names;
}

}  // namespace

Network::Network(ModelFile file, cv::dnn::Net net, std::vector<TensorInfo> inputs, std::vector<TensorInfo> outputs,
                 RuntimeOptions options)
    : file_(std::move(file)),
      net_(std::move(net)),
      inputs_(std::move(inputs)),
      outputs_(std::move(outputs)),
      outputNames_(namesOf(outputs_)),
      options_(options) {}

Result<Network> Network::create(const ModelFile& file, const RuntimeOptions& options) {
  return create(file, namesOf(file.inputs()), namesOf(file.outputs()), options);
}

Result<Network> Network::create(const ModelFile& file, const std::vector<std::string>& inputNames,
                                const std::vector<std::string>& outputNames, const RuntimeOptions& options) {
  std::vector<TensorInfo> inputs;
  for (const std::string& name : inputNames) {
    std::optional<TensorInfo> input = findByName(file.inputs(), name);
    if (!input) return Error{"no model input named \"" + name + "\""};
    if (findByName(inputs, name)) return Error{"model input \"" + name + "\" named twice"};
    inputs.push_back(*input);
  }
  for (const TensorInfo& declared : file.inputs()) {
    if (!findByName(inputs, declared.name)) return Error{"model input \"" + declared.name + "\" is not fed"};
  }
  std::vector<TensorInfo> outputs;
  for (const std::string& name : outputNames) {
    std::optional<TensorInfo> output = findByName(file.outputs(), name);
    if (!output) return Error{"no model output named \"" + name + "\""};
    outputs.push_back(*output);
  }
  if (outputs.empty()) return Error{"no model output requested"};

  cv::dnn::Net net;
  try {
    const std::span<const unsigned char> bytes = file.bytes();
    net = cv::dnn::readNetFromONNX(reinterpret_cast<const char*>(bytes.data()), bytes.size());
  } catch (const std::exception& e) {
    return Error{std::string("OpenCV cannot build the model: ") + e.what()};
  }
  if (net.empty()) return Error{"OpenCV cannot build the model"};
  return Network(file, std::move(net), std::move(inputs), std::move(outputs), options);
}

Result<Network> Network::load(const std::filesystem::path& path, const std::vector<std::string>& inputNames,
                              const std::vector<std::string>& outputNames, const RuntimeOptions& options) {
  Result<ModelFile> file = ModelFile::read(path);
  if (!file) return Error{file.error()};
  return create(*file, inputNames, outputNames, options);
}

Result<Network> Network::load(std::span<const unsigned char> bytes, const std::vector<std::string>& inputNames,
                              const std::vector<std::string>& outputNames, const RuntimeOptions& options) {
  Result<ModelFile> file = ModelFile::parse(bytes);
  if (!file) return Error{file.error()};
  return create(*file, inputNames, outputNames, options);
}

Result<Network> Network::clone() const {
  return create(file_, namesOf(inputs_), outputNames_, options_);
}

Status Network::run(std::span<const cv::Mat> inputs, std::vector<cv::Mat>& outputs) {
  if (inputs.size() != inputs_.size()) {
    return Error{"expected " + std::to_string(inputs_.size()) + " inputs, got " + std::to_string(inputs.size())};
  }
  for (std::size_t i = 0; i < inputs.size(); ++i) {
    if (!fits(inputs[i], inputs_[i].shape)) {
      return Error{"input \"" + inputs_[i].name + "\" must be float32 " + describe(inputs_[i].shape) + ", got " +
                   (inputs[i].type() == CV_32F ? describe(shapeOf(inputs[i], inputs_[i].shape.size())) : "another type")};
    }
  }
  try {
    for (std::size_t i = 0; i < inputs.size(); ++i) net_.setInput(inputs[i], inputs_[i].name);
    net_.forward(produced_, outputNames_);
  } catch (const std::exception& e) {
    return Error{std::string("inference failed: ") + e.what()};
  }
  // A tensor of another size than declared would send decoders past its end: refuse it here.
  for (std::size_t i = 0; i < outputs_.size(); ++i) {
    if (i >= produced_.size() || !fits(produced_[i], outputs_[i].shape)) {
      return Error{"output \"" + outputs_[i].name + "\" differs from its declared shape " + describe(outputs_[i].shape)};
    }
  }
  outputs.resize(outputs_.size());
  for (std::size_t i = 0; i < outputs_.size(); ++i) produced_[i].copyTo(outputs[i]);
  return {};
}

}  // namespace nn
