#pragma once

namespace ImageQuality {

// One detected box, as fractions of the photo.
struct Object {
  float x = 0;      // box centre, horizontal
  float y = 0;      // box centre, vertical
  float w = 0;      // box width
  float h = 0;      // box height
  float score = 0;  // class score times objectness; suppression marks a box by setting it to -1
  int label = 0;    // class index, kept but never reported

  // Orders by score, highest first.
  static bool compare(const Object& a, const Object& b) { return a.score > b.score; }
  // Intersection over union; 0 unless the boxes overlap with a positive area.
  float calcIoU(const Object& other) const;
  // Intersection over the smaller box's area; 0 unless the boxes overlap with a positive area.
  float calcIoF(const Object& other) const;
};

}  // namespace ImageQuality
