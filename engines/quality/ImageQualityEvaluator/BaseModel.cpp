#include "quality/ImageQualityEvaluator/BaseModel.h"

namespace ImageQuality {

std::string BaseModel::init(const std::string& modelPath, const std::string& configPath) {
  if (modelPath.empty()) {
    enabled = false;
    return {};
  }
  enabled = true;
  if (loaded) return {};

  // A failed earlier attempt leaves nothing behind: everything is built anew.
  interpreter.reset();
  session.reset();
  inputTensors.clear();
  outputTensors.clear();
  initPreprocessor();
  if (std::string error = loadConfig(configPath); !error.empty()) return error;
  if (std::string error = loadModel(modelPath); !error.empty()) return error;

  for (const nn::TensorInfo& input : session->inputs()) inputTensors[input.name] = nn::makeTensor(input.shape);
  for (const nn::TensorInfo& output : session->outputs()) outputTensors[output.name] = nn::makeTensor(output.shape);
  loaded = true;
  return {};
}

std::string BaseModel::infer(const cv::Mat& rgbx, std::vector<float>& results) {
  if (!enabled) return simulate(results);
  if (!loaded) return "BaseModel::infer(): no model loaded";
  if (std::string error = preprocess(rgbx); !error.empty()) return error;

  // Headers sharing the host tensors' buffers: the run writes straight into them.
  std::vector<cv::Mat> inputs, outputs;
  for (const nn::TensorInfo& input : session->inputs()) inputs.push_back(inputTensors.at(input.name));
  for (const nn::TensorInfo& output : session->outputs()) outputs.push_back(outputTensors.at(output.name));
  if (!session->run(inputs, outputs).ok()) return "BaseModel::runSession() returned 1";
  return postprocess(rgbx.cols, rgbx.rows, results);
}

void BaseModel::initPreprocessor() {
  imageProcess.emplace(nn::PreprocessConfig{nn::PixelFormat::RGBA, nn::PixelFormat::RGB, 0.0f, 1.0f / 255.0f});
}

std::string BaseModel::loadNetwork(const std::string& path, const std::string& className) {
  const std::string prefix = className + "::loadModel(): ";
  nn::Result<nn::ModelFile> file = nn::ModelFile::read(path);
  if (!file) return prefix + "createFromFile() failed";
  interpreter = std::move(*file);
  nn::Result<nn::Network> network = nn::Network::create(*interpreter);
  if (!network) return prefix + "createSession() failed";
  session = std::move(*network);

  // ONNX tensors carry no dimension-order tag and count as channel-first (N, C, H, W), so the
  // checks for "invalid input dimension type" and "invalid output dimension type" never fail.
  if (session->inputs().size() != 1) return prefix + "invalid input number";
  const std::vector<std::int64_t>& shape = session->inputs().front().shape;
  if (shape.size() != 4 || shape[0] != 1 || shape[1] != 3 || shape[2] <= 0 || shape[3] < 1) {
    return prefix + "invalid input dimension";
  }
  inputHeight = static_cast<int>(shape[2]);
  inputWidth = static_cast<int>(shape[3]);
  return {};
}

}  // namespace ImageQuality
