#pragma once

#include <string>
#include <vector>

#include "BaseModel.h"
#include "Object.h"

namespace Retail {

// An object detector: one BGR image in, one (1, n, k) list of boxes (x, y, w, h, score, ...) out.
class YOLOv5 : public BaseModel {
 public:
  // The kept boxes (score above confThreshold, clipped to the input, suppressed above iouThreshold)
  // replace objects, highest score first; returns their number.
  int getObjects(std::vector<Object>& objects) const;

  std::string inputName = "images";   // the image input, (1, 3, H, W)
  std::string outputName = "output";  // the box list, (1, n, k)
  float confThreshold = 0.25f;        // least score of a kept box
  float iouThreshold = 0.45f;         // overlap above which the weaker box is dropped

 protected:
  int loadModel(const std::string& path) override;
  void initPreprocessor() override;
  int preprocess(const unsigned char* image, int width, int height) override;
};

}  // namespace Retail
