#include "flow/src/common/error_code.h"

extern "C" const char* get_error_message(ErrorCode code) {
  switch (code) {
    case ERROR_NONE: return "Success";
    case ERROR_IMAGE_FORMAT: return "Image has the wrong format";
    case ERROR_IMAGE_EMPTY: return "Image is empty";
    case ERROR_IMAGE_SIZE: return "Image has an invalid size";
    case ERROR_IMAGE_QUALITY: return "Image quality is too low";
    case ERROR_IMAGE_SAVE: return "Save image failed";
    case ERROR_MODEL_NOT_FOUND: return "Model file not found";
    case ERROR_MODEL_FORMAT: return "Model has an invalid format";
    case ERROR_MODEL_INIT: return "Model initialization failed";
    case ERROR_MODEL_PREDICTION: return "Model prediction failed";
    case ERROR_MODEL_POSTPROCESS: return "Model post-processing failed";
    case ERROR_STITCH_INIT: return "Stitching initialization failed";
    case ERROR_STITCH_PROCESS: return "Stitching process failed";
    case ERROR_STITCH_INVALID_PAIR: return "Invalid image pair for stitching";
    case ERROR_STITCH_FAILED: return "Stitching failed";
    case ERROR_STITCH_ZERO_POV: return "Zero point of view detected";
    case ERROR_STITCH_MAX_KEYFRAMES: return "Exceeded maximum number of keyframes";
    case ERROR_STITCH_EMPTY_RESULT: return "Stitching result is empty";
  }
  return "Unknown error code";
}
