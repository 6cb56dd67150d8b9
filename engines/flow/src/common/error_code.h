#pragma once

#include <cstdint>

// Codes the flow engine reports through its error callback. Exported with C
// names so that hosts other than our bridge can drive the engine.
extern "C" {

enum ErrorCode : int32_t {
  ERROR_NONE = 0,
  ERROR_IMAGE_FORMAT = 401,
  ERROR_IMAGE_EMPTY = 402,
  ERROR_IMAGE_SIZE = 403,
  ERROR_IMAGE_QUALITY = 404,
  ERROR_IMAGE_SAVE = 405,
  ERROR_MODEL_NOT_FOUND = 501,
  ERROR_MODEL_FORMAT = 502,
  ERROR_MODEL_INIT = 503,
  ERROR_MODEL_PREDICTION = 504,
  ERROR_MODEL_POSTPROCESS = 505,
  ERROR_STITCH_INIT = 601,
  ERROR_STITCH_PROCESS = 602,
  ERROR_STITCH_INVALID_PAIR = 603,
  ERROR_STITCH_FAILED = 604,
  ERROR_STITCH_ZERO_POV = 605,
  ERROR_STITCH_MAX_KEYFRAMES = 606,
  ERROR_STITCH_EMPTY_RESULT = 607,
};

// Constant English text of `code`; "Unknown error code" for any other value.
const char* get_error_message(ErrorCode code);

}  // extern "C"
