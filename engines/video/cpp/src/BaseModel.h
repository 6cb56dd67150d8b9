#pragma once

#include <map>
#include <optional>
#include <string>

#include <opencv2/core.hpp>

#include "nn/image_preprocessor.h"
#include "nn/model_file.h"
#include "nn/network.h"

namespace Retail {

// A network runner on the inference layer: loads one model, turns an image into its input and runs
// it; each subclass reads the outputs in a post-processing call of its own. Status codes:
// INVALID_MODEL, MODEL_NOT_LOADED, INFERENCE_FAILED. One caller at a time.
class BaseModel {
 public:
  virtual ~BaseModel() = default;

  // Loads the model (and, when configPath is not empty, its configuration), releasing a model loaded
  // before; creates a host tensor per input and output. OK or the failing step's code.
  int init(const std::string& modelPath, const std::string& configPath);
  // Runs the model on a width x height image whose pixels are in the subclass's source layout;
  // MODEL_NOT_LOADED before a successful init, INFERENCE_FAILED when the run fails.
  int infer(const unsigned char* image, int width, int height);
  // Releases the model and the host tensors.
  void free();
  bool isLoaded() const { return loaded; }

 protected:
  // Builds the session from the file and checks its tensors; sets mWidth and mHeight.
  virtual int loadModel(const std::string& path) = 0;
  virtual void initPreprocessor() = 0;
  // Fills the input host tensor from the image.
  virtual int preprocess(const unsigned char* image, int width, int height) = 0;
  virtual int loadConfig(const std::string& /*path*/) { return 0; }

  // Reads the model and builds the session; INVALID_MODEL when either fails.
  int createSession(const std::string& path);
  // Stretches the image (of cv type `type`) over the network input named `input`; the image must
  // exist and have positive sides.
  int convertImage(const unsigned char* image, int width, int height, int type, const std::string& input);
  // The declared shape of the session's input or output called `name`; none when it has no such tensor.
  std::optional<std::vector<std::int64_t>> inputShape(const std::string& name) const;
  std::optional<std::vector<std::int64_t>> outputShape(const std::string& name) const;

  bool loaded = false;                            // a model and its host tensors are ready
  int mWidth = 0;                                 // network input width
  int mHeight = 0;                                // network input height
  nn::RuntimeOptions mOptions;                    // CPU, 4 threads; low precision where asked
  std::optional<nn::ModelFile> mInterpreter;      // the model file and its declared tensors
  std::optional<nn::Network> mSession;            // the runnable network
  std::optional<nn::ImagePreprocessor> mPreprocessor;  // image to input tensor
  std::map<std::string, cv::Mat> mInputs;         // host tensor per input name
  std::map<std::string, cv::Mat> mOutputs;        // host tensor per output name
};

}  // namespace Retail
