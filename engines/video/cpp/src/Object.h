#pragma once

namespace Retail {

// A detected box: centre and size as fractions of the network input.
struct Object {
  float x = 0;      // box centre, horizontal
  float y = 0;      // box centre, vertical
  float w = 0;      // box width
  float h = 0;      // box height
  float score = 0;  // detection score

  // Orders by score, highest first.
  static bool compare(const Object& a, const Object& b) { return a.score > b.score; }
  // Intersection over union; 0 unless the boxes overlap with a positive area.
  float calcIoU(const Object& other) const;
};

}  // namespace Retail
