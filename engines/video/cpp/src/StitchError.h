#pragma once

namespace Retail {

// Status and guidance codes of the video engine: 0 success, 100-112 guidance while tracking,
// 200-203 shooting problems, 300-313 set-up failures.
enum StitchError : int {
  OK = 0,
  LARGE_ANGLE = 100,            // tilt beyond the gate, or a free-mode placement that is not valid
  FEW_KEYPOINTS = 101,          // fewer than minKeyPoints keypoints; every sample-saving frame
  MATCH_FAILED = 102,           // the frame does not match its reference
  OFF_PATH = 103,               // grid mode: the frame centre left the path corridor
  TOO_FAR = 104,                // grid mode: distance offset below -maxDistanceOffset
  TOO_CLOSE = 105,              // grid mode: distance offset above maxDistanceOffset
  MOVED = 106,                  // holding still broken
  TURN_RIGHT = 107,             // grid mode: yaw offset below -maxYawOffset
  TURN_LEFT = 108,              // grid mode: yaw offset above maxYawOffset
  TURN_TOP = 109,               // grid mode: pitch offset below -maxPitchOffset
  TURN_BOTTOM = 110,            // grid mode: pitch offset above maxPitchOffset
  TURN_CLOCKWISE = 111,         // grid mode: roll offset below -maxRollOffset
  TURN_COUNTER_CLOCKWISE = 112, // grid mode: roll offset above maxRollOffset
  EXCEED_MAX_IMAGES = 200,      // maxImageNum shots taken; sample-saving mode after 300 frames
  LOW_QUALITY = 201,            // not produced by any operation
  TRACKING_LOST = 202,          // lost longer than lostTimeoutMs; also a successful deletion
  CANNOT_DELETE_FIRST = 203,    // deleting when fewer than two shots exist
  INVALID_TASK = 300,           // task start with an empty task folder
  SAVE_FAILED = 301,            // a shot JPEG, "info.json" or "preview.jpg" cannot be written
  INVALID_PANO_SIZE = 302,      // panorama smaller than the working size in both dimensions
  INVALID_PREVIEW_SIZE = 303,   // preview smaller than the working size in both dimensions
  INVALID_PREVIEW_ASPECT = 304, // preview aspect ratio differs from the working aspect ratio
  INVALID_MODEL = 305,          // a model file cannot be loaded
  INVALID_CONFIG = 306,         // a size or setting the engine cannot work with
  OUT_OF_MEMORY = 307,          // canvases or frames cannot be allocated
  MODEL_NOT_LOADED = 308,       // a model was run before it was loaded
  INFERENCE_FAILED = 309,       // a model run failed
  NOT_INITIALIZED = 310,        // task start before a successful initialisation
  LOGGER_FAILED = 311,          // the task log cannot be set up
  NO_GYROSCOPE = 312,           // grid-mode task without a gyroscope
  NO_SENSOR = 313,              // neither gyroscope nor gravity
};

}  // namespace Retail
