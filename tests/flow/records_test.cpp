#include <cstdlib>
#include <cstring>
#include <string>

#include <gtest/gtest.h>

#include "flow/src/common/records.h"

// The exported symbols by their exact names: these bind at link time only if
// the functions carry plain C names, except the one copy that is exported with
// its parameter types in the symbol.
extern "C++" {
const char* symbolGetErrorMessage(ErrorCode) asm("get_error_message");
FrameDataInput* symbolFrameInputInit(FrameDataInput*) asm("FrameInput_Init");
void symbolFrameInputFree(FrameDataInput*) asm("FrameInput_Free");
void symbolFrameOutputInit(FrameDataOutput*) asm("FrameOutput_Init");
void symbolFrameOutputFree(FrameDataOutput*) asm("FrameOutput_Free");
void symbolStitchOutputInit(StitchOutput*) asm("StitchOutput_Init");
void symbolStitchOutputFree(StitchOutput*) asm("StitchOutput_Free");
int symbolDeepCopyFrameDataInput(FrameDataInput*, const FrameDataInput*) asm("deepCopyFrameDataInput");
int symbolDeepCopyFrameDataOutput(FrameDataOutput*, const FrameDataOutput*) asm("deepCopyFrameDataOutput");
int symbolDeepCopyStitchOutput(StitchOutput*, const StitchOutput*) asm(
    "_Z20deepCopyStitchOutputP13_StitchOutputPKS_");
}

namespace {

float* mallocFloats(std::initializer_list<float> values) {
  auto* array = static_cast<float*>(std::malloc(values.size() * sizeof(float)));
  std::copy(values.begin(), values.end(), array);
  return array;
}

TEST(ErrorMessage, FixedTexts) {
  const struct {
    int code;
    const char* text;
  } cases[] = {
      {0, "Success"},
      {401, "Image has the wrong format"},
      {405, "Save image failed"},
      {501, "Model file not found"},
      {505, "Model post-processing failed"},
      {601, "Stitching initialization failed"},
      {602, "Stitching process failed"},
      {603, "Invalid image pair for stitching"},
      {604, "Stitching failed"},
      {605, "Zero point of view detected"},
      {606, "Exceeded maximum number of keyframes"},
      {607, "Stitching result is empty"},
      {42, "Unknown error code"},
      {-1, "Unknown error code"},
      {600, "Unknown error code"},
  };
  for (const auto& c : cases) {
    EXPECT_STREQ(get_error_message(static_cast<ErrorCode>(c.code)), c.text) << c.code;
  }
}

TEST(ExportedSymbols, PlainNamesExceptStitchOutputCopy) {
  EXPECT_STREQ(symbolGetErrorMessage(ERROR_STITCH_INVALID_PAIR), "Invalid image pair for stitching");
  FrameDataInput input;
  EXPECT_EQ(symbolFrameInputInit(&input), &input);
  symbolFrameInputFree(&input);
  EXPECT_EQ(symbolDeepCopyFrameDataInput(nullptr, &input), 0);
  FrameDataOutput output;
  symbolFrameOutputInit(&output);
  symbolFrameOutputFree(&output);
  EXPECT_EQ(symbolDeepCopyFrameDataOutput(nullptr, &output), -1);
  StitchOutput stitch{};
  symbolStitchOutputInit(&stitch);
  symbolStitchOutputFree(&stitch);
  EXPECT_EQ(symbolDeepCopyStitchOutput(&stitch, nullptr), 0);
}

TEST(RecordFunctions, NullRecordsAreLeftAlone) {
  EXPECT_EQ(FrameInput_Init(nullptr), nullptr);
  FrameInput_Free(nullptr);
  FrameOutput_Init(nullptr);
  FrameOutput_Free(nullptr);
  StitchOutput_Init(nullptr);
  StitchOutput_Free(nullptr);

  FrameDataInput input{};
  FrameDataOutput output{};
  StitchOutput stitch{};
  EXPECT_EQ(deepCopyFrameDataInput(nullptr, &input), 0);
  EXPECT_EQ(deepCopyFrameDataInput(&input, nullptr), 0);
  EXPECT_EQ(deepCopyFrameDataOutput(nullptr, &output), -1);
  EXPECT_EQ(deepCopyFrameDataOutput(&output, nullptr), -1);
  EXPECT_EQ(deepCopyStitchOutput(nullptr, &stitch), 0);
  EXPECT_EQ(deepCopyStitchOutput(&stitch, nullptr), 0);
}

TEST(RecordFunctions, InitZeroesAndFreeReleases) {
  FrameDataInput input;
  std::memset(&input, 0xAB, sizeof(input));
  EXPECT_EQ(FrameInput_Init(&input), &input);
  EXPECT_EQ(input.buffer, nullptr);
  EXPECT_EQ(input.timestamp, 0);
  EXPECT_EQ(input.gyroscope[2], 0.0f);
  FrameInput_Free(&input);  // NULL buffer: nothing
  input.buffer = static_cast<unsigned char*>(std::malloc(6));
  FrameInput_Free(&input);
  EXPECT_EQ(input.buffer, nullptr);

  FrameDataOutput output;
  std::memset(&output, 0xAB, sizeof(output));
  FrameOutput_Init(&output);
  EXPECT_FALSE(output.isKeyframe);
  EXPECT_STREQ(output.localPath, "");
  EXPECT_EQ(output.boxes, nullptr);
  output.boxes = mallocFloats({1, 2, 3, 4});
  FrameOutput_Free(&output);
  EXPECT_EQ(output.boxes, nullptr);
}

TEST(RecordFunctions, StitchOutputInitKeepsPanoramaPath) {
  StitchOutput stitch{};
  stitch.numImages = 1;
  stitch.homography = mallocFloats({1, 0, 0, 0, 1, 0, 0, 0, 1});
  std::strcpy(stitch.panoramaPath, "/cache/panorama.jpg");
  stitch.panoramaWidth = 4000;
  stitch.panoramaHeight = 2000;
  stitch.score = 1.5f;
  stitch.featureWidth = 360;
  stitch.featureHeight = 640;
  stitch.numUnits = 1;
  stitch.unitData = mallocFloats({0.1f, 0.2f, 0.3f, 0.4f});

  StitchOutput_Init(&stitch);
  EXPECT_EQ(stitch.numImages, 0);
  EXPECT_EQ(stitch.homography, nullptr);
  EXPECT_STREQ(stitch.panoramaPath, "/cache/panorama.jpg");
  EXPECT_EQ(stitch.panoramaWidth, 0);
  EXPECT_EQ(stitch.panoramaHeight, 0);
  EXPECT_EQ(stitch.score, 0.0f);
  EXPECT_EQ(stitch.featureWidth, 0);
  EXPECT_EQ(stitch.featureHeight, 0);
  EXPECT_EQ(stitch.numUnits, 0);
  EXPECT_EQ(stitch.unitData, nullptr);
}

TEST(FrameBufferSize, ByFormat) {
  const struct {
    int format, width, height;
    size_t bytes;
  } cases[] = {
      {0, 1280, 720, 1280 * 720 * 3 / 2}, {1, 4, 3, 4 * (3 + 1)}, {4, 1280, 720, 1280 * 720 * 3},
      {2, 1280, 720, 0},                  {4, 0, 720, 0},         {1, 1280, -2, 0},
      {4, 65536, 65536, size_t{65536} * 65536 * 3},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(lindqor::frameBufferSize(c.format, c.width, c.height), c.bytes)
        << c.format << " " << c.width << "x" << c.height;
  }
}

TEST(DeepCopyFrameDataInput, CopiesPixelsOfEveryReadFormat) {
  for (const int format : {0, 1, 4}) {
    FrameDataInput src{};
    src.bufferFormat = format;
    src.width = 4;
    src.height = 2;
    src.orientation = 90;
    src.timestamp = 1234;
    src.accelerometer[1] = -1.0f;
    src.gyroscope[2] = 0.5f;
    src.imuTimestamp = 1200;
    const size_t bytes = lindqor::frameBufferSize(format, 4, 2);
    src.buffer = static_cast<unsigned char*>(std::malloc(bytes));
    for (size_t i = 0; i < bytes; ++i) src.buffer[i] = static_cast<unsigned char>(i);

    FrameDataInput dst{};
    dst.buffer = static_cast<unsigned char*>(std::malloc(3));  // released by the copy
    ASSERT_EQ(deepCopyFrameDataInput(&dst, &src), 1) << format;
    ASSERT_NE(dst.buffer, nullptr);
    EXPECT_NE(dst.buffer, src.buffer);
    EXPECT_EQ(std::memcmp(dst.buffer, src.buffer, bytes), 0);
    EXPECT_EQ(dst.bufferFormat, format);
    EXPECT_EQ(dst.orientation, 90);
    EXPECT_EQ(dst.timestamp, 1234);
    EXPECT_EQ(dst.accelerometer[1], -1.0f);
    EXPECT_EQ(dst.gyroscope[2], 0.5f);
    EXPECT_EQ(dst.imuTimestamp, 1200);
    FrameInput_Free(&src);
    FrameInput_Free(&dst);
  }
}

TEST(DeepCopyFrameDataInput, UnsizedBufferIsRefusedAndDestinationKept) {
  unsigned char pixels[16] = {};
  const struct {
    int format, width, height;
  } cases[] = {{2, 4, 2}, {6, 4, 2}, {1, 0, 2}, {4, 4, -1}};
  for (const auto& c : cases) {
    FrameDataInput src{};
    src.buffer = pixels;
    src.bufferFormat = c.format;
    src.width = c.width;
    src.height = c.height;
    FrameDataInput dst{};
    dst.timestamp = 77;
    EXPECT_EQ(deepCopyFrameDataInput(&dst, &src), 0) << c.format;
    EXPECT_EQ(dst.timestamp, 77);
    EXPECT_EQ(dst.buffer, nullptr);
  }
  // Without pixels there is nothing to size: the record is copied.
  FrameDataInput src{};
  src.bufferFormat = 2;
  src.timestamp = 5;
  FrameDataInput dst{};
  EXPECT_EQ(deepCopyFrameDataInput(&dst, &src), 1);
  EXPECT_EQ(dst.timestamp, 5);
}

TEST(DeepCopyFrameDataOutput, CopiesEveryField) {
  FrameDataOutput src{};
  src.isKeyframe = true;
  std::strcpy(src.localPath, "/save/keyframe_1.jpg");
  std::strcpy(src.compressedPath, "/save/keyframe_1_compressed_.jpg");
  src.moveDirection = 2;
  src.numberOfBoxes = 2;
  src.boxes = mallocFloats({0.1f, 0.2f, 0.3f, 0.4f, 0.5f, 0.6f, 0.7f, 0.8f});

  FrameDataOutput dst{};
  dst.boxes = mallocFloats({9});
  ASSERT_EQ(deepCopyFrameDataOutput(&dst, &src), 1);
  EXPECT_TRUE(dst.isKeyframe);
  EXPECT_STREQ(dst.localPath, src.localPath);
  EXPECT_STREQ(dst.compressedPath, src.compressedPath);
  EXPECT_EQ(dst.moveDirection, 2);
  ASSERT_EQ(dst.numberOfBoxes, 2);
  EXPECT_NE(dst.boxes, src.boxes);
  EXPECT_EQ(std::memcmp(dst.boxes, src.boxes, 8 * sizeof(float)), 0);

  // Copying a record onto itself keeps its boxes.
  ASSERT_EQ(deepCopyFrameDataOutput(&dst, &dst), 1);
  EXPECT_EQ(dst.boxes[7], 0.8f);
  FrameOutput_Free(&src);
  FrameOutput_Free(&dst);
}

TEST(DeepCopyFrameDataOutput, UnterminatedPathIsCutAt255Bytes) {
  FrameDataOutput src{};
  std::memset(src.localPath, 'a', sizeof(src.localPath));
  FrameDataOutput dst{};
  ASSERT_EQ(deepCopyFrameDataOutput(&dst, &src), 1);
  EXPECT_EQ(std::string(dst.localPath), std::string(255, 'a'));
}

TEST(DeepCopyFrameDataOutput, CountedButMissingBoxesAreRefused) {
  FrameDataOutput src{};
  src.numberOfBoxes = 3;
  FrameDataOutput dst{};
  dst.quality = 9;
  EXPECT_EQ(deepCopyFrameDataOutput(&dst, &src), 0);
  EXPECT_EQ(dst.quality, 9);
  EXPECT_EQ(dst.boxes, nullptr);
}

TEST(DeepCopyStitchOutput, CopiesEveryFieldAndBothArrays) {
  StitchOutput src{};
  src.numImages = 1;
  src.homography = mallocFloats({1, 2, 3, 4, 5, 6, 7, 8, 9});
  std::strcpy(src.panoramaPath, "/save/panorama.jpg");
  src.panoramaWidth = 100;
  src.panoramaHeight = 50;
  src.score = 2.5f;
  src.featureWidth = 360;
  src.featureHeight = 640;
  src.numUnits = 1;
  src.unitData = mallocFloats({1, 2, 3, 4});

  StitchOutput dst{};
  ASSERT_EQ(deepCopyStitchOutput(&dst, &src), 1);
  EXPECT_STREQ(dst.panoramaPath, "/save/panorama.jpg");
  EXPECT_EQ(dst.panoramaWidth, 100);
  EXPECT_EQ(dst.panoramaHeight, 50);
  EXPECT_EQ(dst.score, 2.5f);
  EXPECT_EQ(dst.featureHeight, 640);
  ASSERT_NE(dst.homography, nullptr);
  EXPECT_NE(dst.homography, src.homography);
  EXPECT_EQ(dst.homography[8], 9.0f);
  ASSERT_NE(dst.unitData, nullptr);
  EXPECT_EQ(dst.unitData[3], 4.0f);

  StitchOutput_Free(&src);
  src = StitchOutput{};  // no arrays: the copy holds none either
  ASSERT_EQ(deepCopyStitchOutput(&dst, &src), 1);
  EXPECT_EQ(dst.homography, nullptr);
  EXPECT_EQ(dst.unitData, nullptr);
}

TEST(DeepCopyStitchOutput, CountedButMissingArrayIsRefused) {
  StitchOutput src{};
  src.numImages = 2;
  StitchOutput dst{};
  dst.score = 3.0f;
  EXPECT_EQ(deepCopyStitchOutput(&dst, &src), 0);
  EXPECT_EQ(dst.score, 3.0f);
}

}  // namespace
