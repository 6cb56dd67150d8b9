#include "ShotState.h"

namespace Retail {

ShotStates saveStates(const std::vector<std::unique_ptr<Frame>>& images, int count) {
  ShotStates states;
  states.reserve(count);
  for (int i = 0; i < count; ++i) {
    const Frame& f = *images[i];
    states.push_back({f.index, f.md5, f.pose, f.homography, f.homographyOfPano, f.lastImageH,
                      f.lastRowH, f.lastImage, f.lastRow, f.lastImageEcc, f.lastRowEcc, f.references,
                      f.polygon, f.idealPolygon, f.center});
  }
  return states;
}

void restoreStates(const ShotStates& states, std::vector<std::unique_ptr<Frame>>& images) {
  for (std::size_t i = 0; i < states.size(); ++i) {
    const ShotState& s = states[i];
    Frame& f = *images[i];
    f.index = s.index;
    f.md5 = s.md5;
    f.pose = s.pose;
    f.homography = s.homography;
    f.homographyOfPano = s.homographyOfPano;
    f.lastImageH = s.lastImageH;
    f.lastRowH = s.lastRowH;
    f.lastImage = s.lastImage;
    f.lastRow = s.lastRow;
    f.lastImageEcc = s.lastImageEcc;
    f.lastRowEcc = s.lastRowEcc;
    f.references = s.references;
    f.polygon = s.polygon;
    f.idealPolygon = s.idealPolygon;
    f.center = s.center;
  }
}

}  // namespace Retail
