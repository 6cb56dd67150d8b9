#pragma once

#include <array>
#include <map>
#include <string>
#include <vector>

#include "quality/ImageQualityEvaluator/BaseModel.h"
#include "quality/ImageQualityEvaluator/Object.h"

namespace ImageQuality {

// Where a photo sits in the detector input: scaled with its aspect ratio kept, centred, zeros around.
struct Letterbox {
  float scale = 0;         // network pixels per photo pixel
  float scaledWidth = 0;   // photo width in network pixels
  float scaledHeight = 0;  // photo height in network pixels
  float padX = 0;          // zero border left and right of the photo, network pixels
  float padY = 0;          // zero border above and below the photo, network pixels
};

// The letterbox of a `width` x `height` photo in an `inputWidth` x `inputHeight` network input.
Letterbox letterbox(int width, int height, int inputWidth, int inputHeight);

// One anchor box of a detection stride, in network input pixels.
struct Anchor {
  float width = 0;   // anchor width
  float height = 0;  // anchor height
};

// The detector's thresholds and anchors, as read from its configuration JSON.
struct DetectorConfig {
  float iouThresh = 0;                         // overlap over union that suppresses the weaker box
  float iofThresh = 0;                         // overlap over the smaller box that suppresses the weaker box
  float confThresh = 0;                        // lowest class score a box needs
  std::map<int, std::array<Anchor, 3>> anchors;  // per stride (8, 16, 32)
};

// A YOLOv5 object detector: boxes of goods as fractions of the photo.
class YOLOv5 : public BaseModel {
 public:
  // Walks `sorted` (highest score first) and moves each box with a positive score to `kept`,
  // marking every later box that overlaps it beyond `iouThresh` or `iofThresh` with score -1.
  static void suppress(std::vector<Object>& sorted, float iouThresh, float iofThresh, std::vector<Object>& kept);

 protected:
  std::string loadModel(const std::string& path) override;
  std::string loadConfig(const std::string& path) override;
  std::string preprocess(const cv::Mat& rgbx) override;
  std::string postprocess(int width, int height, std::vector<float>& results) override;
  std::string simulate(std::vector<float>& results) override;

 private:
  // Decodes one output (1, 3, h, w, C) into `objects`; turns its values into probabilities in place.
  void decode(cv::Mat& output);

  DetectorConfig config;             // thresholds and anchors
  std::vector<Object> objects;       // candidate boxes, reused by every call
  std::vector<Object> keptObjects;   // boxes kept by suppression, reused by every call
  Letterbox box;                     // geometry of the last preprocess
};

}  // namespace ImageQuality
