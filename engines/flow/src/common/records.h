#pragma once

#include <cstddef>
#include <cstdint>

#include "flow/src/common/error_code.h"

// The plain records of the flow engine's exported interface. Their byte layout
// is part of that interface (natural alignment, 64-bit target): hosts written
// in other languages read them by offset.
extern "C" {

// One camera frame handed to the engine.
struct FrameDataInput {
  unsigned char* buffer;   // pixels, owned by the record (malloc); layout by bufferFormat
  int32_t bufferFormat;    // 0 NV21, 1 NV12, 4 packed B, G, R; the engine rejects others
  int32_t width;           // pixels per row
  int32_t height;          // rows
  int32_t orientation;     // clockwise degrees that make the frame upright
  int64_t timestamp;       // capture time, milliseconds
  float accelerometer[3];  // accelerometer sample
  float gyroscope[3];      // gyroscope sample
  int64_t imuTimestamp;    // time of the two samples
};

// The engine's answer for one frame.
struct FrameDataOutput {
  bool isKeyframe;           // the frame was chosen as a keyframe
  char localPath[256];       // full-size keyframe JPEG, NUL-terminated; empty unless stored
  char compressedPath[256];  // reduced keyframe JPEG, NUL-terminated; empty unless stored
  int32_t quality;           // always 0
  int32_t moveDirection;     // horizontal motion: 2 positive, 1 negative, 0 none
  int32_t numberOfBoxes;     // unit boxes in `boxes`
  float* boxes;              // numberOfBoxes x (x, y, w, h), normalised; owned (malloc)
};

// The result of one stitching run.
typedef struct _StitchOutput {
  int32_t numImages;       // keyframes in the panorama
  float* homography;       // numImages row-major 3x3 pano_from_keyframe matrices; owned
  char panoramaPath[256];  // panorama JPEG, NUL-terminated
  int32_t panoramaWidth;   // pixels, 0 without panorama
  int32_t panoramaHeight;  // pixels, 0 without panorama
  float score;             // canvas area of the reference view
  int32_t featureWidth;    // configured feature image width
  int32_t featureHeight;   // configured feature image height
  int32_t numUnits;        // always 0
  float* unitData;         // numUnits x 4 floats; owned
} StitchOutput;

// Engine callbacks; the engine requires all three at creation.
typedef void (*StitcherResetCallback)(void);
typedef void (*StitcherResultCallback)(StitchOutput* output);
typedef void (*StitcherErrorCallback)(ErrorCode code);

// Zeroes `input` (an old buffer is not released); returns `input`, NULL stays NULL.
FrameDataInput* FrameInput_Init(FrameDataInput* input);
// Releases the pixel buffer of `input`; a NULL record or buffer is left alone.
void FrameInput_Free(FrameDataInput* input);
// Zeroes `output`; NULL is left alone.
void FrameOutput_Init(FrameDataOutput* output);
// Releases the box array of `output`; NULL is left alone.
void FrameOutput_Free(FrameDataOutput* output);
// Releases both arrays and zeroes every number; the panorama path is kept.
void StitchOutput_Init(StitchOutput* output);
// Releases both arrays of `output`; NULL is left alone.
void StitchOutput_Free(StitchOutput* output);

// Copies `src` with its pixels into `dst`: 1 done, 0 on a NULL argument, on a
// pixel buffer whose size its format and dimensions do not give (dst untouched)
// or on allocation failure (dst then holds no buffer).
int deepCopyFrameDataInput(FrameDataInput* dst, const FrameDataInput* src);
// Copies `src` with its boxes into `dst`: 1 done, -1 on a NULL argument, 0 on
// boxes counted but missing (dst untouched) or on allocation failure (dst then
// holds no boxes and a count of 0).
int deepCopyFrameDataOutput(FrameDataOutput* dst, const FrameDataOutput* src);

}  // extern "C"

// Copies `src` with both arrays into `dst`: 1 done, 0 on a NULL argument, on an
// array counted but missing (dst untouched) or on allocation failure (dst then
// holds no arrays and counts of 0). Exported with C++ linkage: its symbol
// carries the parameter types.
int deepCopyStitchOutput(StitchOutput* dst, const StitchOutput* src);

namespace lindqor {

// Bytes of pixels that a frame of this format and size holds; 0 when the
// format is not one the engine reads or a dimension is not positive.
size_t frameBufferSize(int32_t bufferFormat, int32_t width, int32_t height);

}  // namespace lindqor

// The exported layout, checked wherever the records are used.
static_assert(sizeof(FrameDataInput) == 64);
static_assert(offsetof(FrameDataInput, bufferFormat) == 8);
static_assert(offsetof(FrameDataInput, width) == 12);
static_assert(offsetof(FrameDataInput, height) == 16);
static_assert(offsetof(FrameDataInput, orientation) == 20);
static_assert(offsetof(FrameDataInput, timestamp) == 24);
static_assert(offsetof(FrameDataInput, accelerometer) == 32);
static_assert(offsetof(FrameDataInput, gyroscope) == 44);
static_assert(offsetof(FrameDataInput, imuTimestamp) == 56);

static_assert(sizeof(FrameDataOutput) == 536);
static_assert(offsetof(FrameDataOutput, localPath) == 1);
static_assert(offsetof(FrameDataOutput, compressedPath) == 257);
static_assert(offsetof(FrameDataOutput, quality) == 516);
static_assert(offsetof(FrameDataOutput, moveDirection) == 520);
static_assert(offsetof(FrameDataOutput, numberOfBoxes) == 524);
static_assert(offsetof(FrameDataOutput, boxes) == 528);

static_assert(sizeof(StitchOutput) == 304);
static_assert(offsetof(StitchOutput, homography) == 8);
static_assert(offsetof(StitchOutput, panoramaPath) == 16);
static_assert(offsetof(StitchOutput, panoramaWidth) == 272);
static_assert(offsetof(StitchOutput, panoramaHeight) == 276);
static_assert(offsetof(StitchOutput, score) == 280);
static_assert(offsetof(StitchOutput, featureWidth) == 284);
static_assert(offsetof(StitchOutput, featureHeight) == 288);
static_assert(offsetof(StitchOutput, numUnits) == 292);
static_assert(offsetof(StitchOutput, unitData) == 296);

static_assert(sizeof(ErrorCode) == 4);
