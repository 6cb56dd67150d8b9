#include "flow/src/common/records.h"

#include <cstdlib>
#include <cstring>

static_assert(sizeof(void*) == 8, "the exported record layout assumes a 64-bit target");

namespace lindqor {

size_t frameBufferSize(int32_t bufferFormat, int32_t width, int32_t height) {
  if (width < 1 || height < 1) return 0;
  // Computed in 64 bits: the largest int32 frame still fits, so no overflow.
  const size_t w = static_cast<size_t>(width);
  const size_t h = static_cast<size_t>(height);
  switch (bufferFormat) {
    case 0:
    case 1: return w * (h + h / 2);  // luma rows, then interleaved chroma rows
    case 4: return w * h * 3;
    default: return 0;
  }
}

}  // namespace lindqor

namespace {

// Copies `count` floats into a new malloc'ed array; nullptr when the count is
// not positive or allocation fails.
float* copyFloats(const float* src, size_t count) {
  if (count == 0) return nullptr;
  auto* dst = static_cast<float*>(std::malloc(count * sizeof(float)));
  if (dst != nullptr) std::memcpy(dst, src, count * sizeof(float));
  return dst;
}

// Copies a path field: at most 255 bytes and a terminating NUL, even when the
// source array holds no NUL.
void copyPath(char (&dst)[256], const char (&src)[256]) {
  const size_t n = strnlen(src, sizeof(src) - 1);
  std::memmove(dst, src, n);
  dst[n] = '\0';
}

size_t positiveCount(int32_t count, size_t per_item) {
  return count > 0 ? static_cast<size_t>(count) * per_item : 0;
}

}  // namespace

extern "C" {

FrameDataInput* FrameInput_Init(FrameDataInput* input) {
  if (input != nullptr) std::memset(input, 0, sizeof(*input));
  return input;
}

void FrameInput_Free(FrameDataInput* input) {
  if (input == nullptr) return;
  std::free(input->buffer);
  input->buffer = nullptr;
}

void FrameOutput_Init(FrameDataOutput* output) {
  if (output != nullptr) std::memset(output, 0, sizeof(*output));
}

void FrameOutput_Free(FrameDataOutput* output) {
  if (output == nullptr) return;
  std::free(output->boxes);
  output->boxes = nullptr;
}

void StitchOutput_Init(StitchOutput* output) {
  if (output == nullptr) return;
  StitchOutput_Free(output);
  output->numImages = 0;
  output->panoramaWidth = 0;
  output->panoramaHeight = 0;
  output->score = 0.0f;
  output->featureWidth = 0;
  output->featureHeight = 0;
  output->numUnits = 0;
}

void StitchOutput_Free(StitchOutput* output) {
  if (output == nullptr) return;
  std::free(output->homography);
  output->homography = nullptr;
  std::free(output->unitData);
  output->unitData = nullptr;
}

int deepCopyFrameDataInput(FrameDataInput* dst, const FrameDataInput* src) {
  if (dst == nullptr || src == nullptr) return 0;
  unsigned char* pixels = nullptr;
  if (src->buffer != nullptr) {
    const size_t bytes = lindqor::frameBufferSize(src->bufferFormat, src->width, src->height);
    if (bytes == 0) return 0;  // a buffer of unknown size cannot be read safely
    pixels = static_cast<unsigned char*>(std::malloc(bytes));
    if (pixels != nullptr) std::memcpy(pixels, src->buffer, bytes);
  }
  const bool allocation_failed = src->buffer != nullptr && pixels == nullptr;
  std::free(dst->buffer);  // after the copy: src and dst may be the same record
  FrameDataInput copy = *src;
  copy.buffer = pixels;
  *dst = copy;
  return allocation_failed ? 0 : 1;
}

int deepCopyFrameDataOutput(FrameDataOutput* dst, const FrameDataOutput* src) {
  if (dst == nullptr || src == nullptr) return -1;
  const size_t count = positiveCount(src->numberOfBoxes, 4);
  if (count > 0 && src->boxes == nullptr) return 0;
  float* boxes = copyFloats(src->boxes, count);
  const bool allocation_failed = count > 0 && boxes == nullptr;
  std::free(dst->boxes);
  dst->isKeyframe = src->isKeyframe;
  copyPath(dst->localPath, src->localPath);
  copyPath(dst->compressedPath, src->compressedPath);
  dst->quality = src->quality;
  dst->moveDirection = src->moveDirection;
  dst->numberOfBoxes = allocation_failed ? 0 : src->numberOfBoxes;
  dst->boxes = boxes;
  return allocation_failed ? 0 : 1;
}

}  // extern "C"

int deepCopyStitchOutput(StitchOutput* dst, const StitchOutput* src) {
  if (dst == nullptr || src == nullptr) return 0;
  const size_t homography_count = positiveCount(src->numImages, 9);
  const size_t unit_count = positiveCount(src->numUnits, 4);
  if ((homography_count > 0 && src->homography == nullptr) ||
      (unit_count > 0 && src->unitData == nullptr)) {
    return 0;
  }
  float* homography = copyFloats(src->homography, homography_count);
  float* unit_data = copyFloats(src->unitData, unit_count);
  const bool allocation_failed =
      (homography_count > 0 && homography == nullptr) || (unit_count > 0 && unit_data == nullptr);
  StitchOutput_Free(dst);
  dst->numImages = src->numImages;
  dst->panoramaWidth = src->panoramaWidth;
  dst->panoramaHeight = src->panoramaHeight;
  dst->score = src->score;
  dst->featureWidth = src->featureWidth;
  dst->featureHeight = src->featureHeight;
  dst->numUnits = src->numUnits;
  copyPath(dst->panoramaPath, src->panoramaPath);
  if (allocation_failed) {
    std::free(homography);
    std::free(unit_data);
    dst->numImages = 0;
    dst->numUnits = 0;
    return 0;
  }
  dst->homography = homography;
  dst->unitData = unit_data;
  return 1;
}
