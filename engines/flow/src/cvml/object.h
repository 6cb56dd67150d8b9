#pragma once

namespace cvml {

// One shelf unit found by the unit detector, in pixels of the analysed
// (upright) frame.
struct Object {
  float x = 0.0f;      // left edge
  float y = 0.0f;      // top edge
  float w = 0.0f;      // width, > 0
  float h = 0.0f;      // height, > 0
  int label = 0;       // always 0: units have one class
  float score = 0.0f;  // class score of the box
};

}  // namespace cvml
