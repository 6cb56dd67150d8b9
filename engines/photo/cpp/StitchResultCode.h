#pragma once

namespace IMS {

// Result codes of the photo engine; the engine reports them as bare integers.
enum StitchResultCode : int {
  kStitchOk = 0,
  kStitchBadFrame = -100,          // frame smaller than 11 pixels on a side, no working frame, or not the series' size
  kStitchException = -1000,        // a standard exception escaped the action
  kStitchTrackingLost = -1001,     // the frame or the shot could not be registered
  kStitchNoTrackedFrame = -1002,   // a shot without a tracked frame since the last one
  kStitchUnknownAction = -1003,    // the action is none of the five
  kStitchNothingToDelete = -1005,  // delete-last without a shot
  kStitchStrangePolygon = -1006,   // a shot projects to a strange quadrilateral
  kStitchBoxArea = -1008,          // the panorama's bounding box is out of range
  kStitchShotArea = -1009,         // the shots' total pixel count is out of range
  kStitchTooLarge = -1010,         // the rendered panorama would be too large
};

}  // namespace IMS
