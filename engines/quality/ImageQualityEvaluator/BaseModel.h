#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "nn/image_preprocessor.h"
#include "nn/model_file.h"
#include "nn/network.h"

namespace ImageQuality {

// A model runner: loads one network once and runs preprocess, inference and postprocess on a
// photo, appending its block to the results list. Every operation returns an error text, the
// empty text meaning success. Without a model path it runs in simulation mode and appends a
// fixed neutral block. One caller at a time.
class BaseModel {
 public:
  virtual ~BaseModel() = default;

  // Loads the model at `modelPath` with its configuration, unless one is loaded already; an
  // empty `modelPath` switches to simulation mode and touches nothing else.
  std::string init(const std::string& modelPath, const std::string& configPath);
  // Judges an RGBX photo (CV_8UC4, fourth byte ignored) and appends this model's block to `results`.
  std::string infer(const cv::Mat& rgbx, std::vector<float>& results);

  // False in simulation mode.
  bool isEnabled() const { return enabled; }
  // True once a model has been loaded.
  bool isLoaded() const { return loaded; }

 protected:
  // Builds the image pre-processor: bilinear, RGBX in, RGB planes out, values scaled to 0..1, zeros outside.
  virtual void initPreprocessor();
  virtual std::string loadModel(const std::string& path) = 0;
  virtual std::string loadConfig(const std::string& path) = 0;
  virtual std::string preprocess(const cv::Mat& rgbx) = 0;
  virtual std::string postprocess(int width, int height, std::vector<float>& results) = 0;
  virtual std::string simulate(std::vector<float>& results) = 0;

  // Reads the model file, builds its network and checks its single image input (1, 3, H, W);
  // each failure is `className` + "::loadModel(): " + the reason. Sets inputWidth and inputHeight.
  std::string loadNetwork(const std::string& path, const std::string& className);

  bool enabled = true;                              // false: simulation mode
  bool loaded = false;                              // a model and its host tensors are ready
  std::optional<nn::ModelFile> interpreter;         // the model file and its declared tensors
  std::optional<nn::Network> session;               // the runnable network
  std::optional<nn::ImagePreprocessor> imageProcess;  // photo to input tensor
  std::map<std::string, cv::Mat> inputTensors;      // host tensor per input name
  std::map<std::string, cv::Mat> outputTensors;     // host tensor per output name
  int inputWidth = 0;                               // network input width W
  int inputHeight = 0;                              // network input height H
};

}  // namespace ImageQuality
