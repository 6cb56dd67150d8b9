#pragma once

#include <string>
#include <vector>

#include "BaseModel.h"
#include "Polygon.h"

namespace Retail {

// An instance segmenter of shelf rows: one BGR image in; per grid cell, class scores (1, S, C) and
// a mask kernel (1, S, D), and mask features (1, h, w, D) shared by all cells.
class SOLOv2 : public BaseModel {
 public:
  // The convex outlines of the strongest cells' masks, dropping small ones and those covering a
  // kept one beyond iofThreshold, scaled to a width x height image; replaces polygons, highest
  // score first, and returns their number.
  int getRows(std::vector<Polygon>& polygons, int width, int height) const;

  std::string inputName = "input";         // the image, (1, 3, H, W)
  std::string scoresName = "cate_pred";     // class scores per cell, (1, S, C)
  std::string kernelsName = "kernel_pred";  // mask kernel per cell, (1, S, D)
  std::string featuresName = "seg_pred";    // mask features, (1, h, w, D)
  float scoreThreshold = 0.1f;              // least class score of an instance
  float maskThreshold = 0.5f;               // least mask probability of an instance pixel
  double iofThreshold = 0.5;                // overlap with a kept outline above which one is dropped
  double minAreaRatio = 0.001;              // least outline area as a share of the mask
  int maxInstances = 100;                   // most instances examined

 protected:
  int loadModel(const std::string& path) override;
  void initPreprocessor() override;
  int preprocess(const unsigned char* image, int width, int height) override;
};

}  // namespace Retail
