#include "BaseModel.h"

#include <algorithm>
#include <vector>

#include "StitchError.h"

namespace Retail {
namespace {

std::optional<std::vector<std::int64_t>> shapeOf(const std::vector<nn::TensorInfo>& tensors,
                                                 const std::string& name) {
  const auto found = std::find_if(tensors.begin(), tensors.end(),
                                  [&](const nn::TensorInfo& t) { return t.name == name; });
  if (found == tensors.end()) {
    return std::nullopt;
  }
  return found->shape;
}

}  // namespace

int BaseModel::init(const std::string& modelPath, const std::string& configPath) {
  if (loaded) {
    free();
  }
  initPreprocessor();
  if (!configPath.empty()) {
    if (const int code = loadConfig(configPath); code != OK) {
      return code;
    }
  }
  if (const int code = loadModel(modelPath); code != OK) {
    return code;
  }
  for (const nn::TensorInfo& input : mSession->inputs()) {
    if (!nn::isStatic(input.shape)) return INVALID_MODEL;
    mInputs[input.name] = nn::makeTensor(input.shape);
  }
  for (const nn::TensorInfo& output : mSession->outputs()) {
    if (!nn::isStatic(output.shape)) return INVALID_MODEL;
    mOutputs[output.name] = nn::makeTensor(output.shape);
  }
  loaded = true;
  return OK;
}

int BaseModel::infer(const unsigned char* image, int width, int height) {
  if (!loaded) {
    return MODEL_NOT_LOADED;
  }
  if (const int code = preprocess(image, width, height); code != OK) {
    return code;
  }
  // Headers sharing the host tensors' buffers: the run reads and writes them in place.
  std::vector<cv::Mat> inputs;
  std::vector<cv::Mat> outputs;
  for (const nn::TensorInfo& input : mSession->inputs()) inputs.push_back(mInputs.at(input.name));
  for (const nn::TensorInfo& output : mSession->outputs()) outputs.push_back(mOutputs.at(output.name));
  if (!mSession->run(inputs, outputs).ok()) {
    return INFERENCE_FAILED;
  }
  return OK;
}

void BaseModel::free() {
  mSession.reset();
  mInterpreter.reset();
  mPreprocessor.reset();
  mInputs.clear();
  mOutputs.clear();
  loaded = false;
}

int BaseModel::createSession(const std::string& path) {
  nn::Result<nn::ModelFile> file = nn::ModelFile::read(path);
  if (!file) {
    return INVALID_MODEL;
  }
  mInterpreter = std::move(*file);
  nn::Result<nn::Network> network = nn::Network::create(*mInterpreter, mOptions);
  if (!network) {
    return INVALID_MODEL;
  }
  mSession = std::move(*network);
  return OK;
}

int BaseModel::convertImage(const unsigned char* image, int width, int height, int type,
                            const std::string& input) {
  CV_Assert(width > 0 && height > 0 && image);
  // The image is stretched over the input; its aspect ratio is not kept.
  const cv::Matx33f tensorToImage(static_cast<float>(width) / mWidth, 0, 0,  //
                                  0, static_cast<float>(height) / mHeight, 0,  //
                                  0, 0, 1);
  mPreprocessor->setMatrix(tensorToImage);
  const cv::Mat pixels(height, width, type, const_cast<unsigned char*>(image));
  return mPreprocessor->convert(pixels, mInputs.at(input)).ok() ? OK : INFERENCE_FAILED;
}

std::optional<std::vector<std::int64_t>> BaseModel::inputShape(const std::string& name) const {
  return shapeOf(mSession->inputs(), name);
}

std::optional<std::vector<std::int64_t>> BaseModel::outputShape(const std::string& name) const {
  return shapeOf(mSession->outputs(), name);
}

}  // namespace Retail
