// How far the scene moved between two camera frames, measured on their thumbnails.
#pragma once

#include "flow/src/stitch/frame.h"

namespace lindqor {

// Finds up to 256 corners on the frame's thumbnail for the next frame to track.
void detectTrackPoints(Frame& frame);

// Tracks `previous`'s corners into `frame`'s thumbnail and sets frame.motion to their mean
// shift in upright full-resolution pixels and frame.moveDirection to its horizontal sign;
// (0, 0) and 0 when no corner is tracked.
void measureMotion(const Frame& previous, Frame& frame);

}  // namespace lindqor
