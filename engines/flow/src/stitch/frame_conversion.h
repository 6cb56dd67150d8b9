// Between the exported frame records and the stitcher's frames.
#pragma once

#include "flow/src/common/records.h"
#include "flow/src/stitch/frame.h"

namespace lindqor {

// Reads `input` into `frame`: timestamp, sizes, orientation and the upright grey thumbnail
// whose longer side is 240 pixels, made straight from the input's pixels. The full image waits
// for decodeFrameImage: most frames never need it. 0, or -1 (frame unusable) for a missing
// record or buffer, a side below 1, an odd side in the YUV formats, a frame too large to hold,
// an unknown format or a frame too narrow to give a thumbnail.
int convertFrameDataInputToFrame(const FrameDataInput* input, Frame& frame);

// Decodes the pixels of `input`, accepted by convertFrameDataInputToFrame, into frame.image
// (B, G, R) unless it is there already. 0, or -1 when the image cannot be made.
int decodeFrameImage(const FrameDataInput& input, Frame& frame);

// Fills `output` from `frame`: flags, paths (at most 255 bytes) and unit boxes divided by the
// upright frame's width and height. 0, or -1 for a missing record or a box array that cannot
// grow (then numberOfBoxes is 0 and the old array stays).
int convertFrameToFrameDataOutput(const Frame& frame, FrameDataOutput* output);

}  // namespace lindqor
