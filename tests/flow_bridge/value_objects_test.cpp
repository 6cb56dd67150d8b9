// The bridge's value objects: what they keep, copy and refuse.
#include <cstring>
#include <vector>

#include <gtest/gtest.h>

#include "flow/bridge/NSFrameDataInput.h"
#include "flow/bridge/NSFrameDataOutput.h"
#include "flow/bridge/NSStitchOutput.h"

namespace lindqor {
namespace {

std::vector<uint8_t> motionBytes(float x, float y, float z) {
  const float values[] = {x, y, z};
  std::vector<uint8_t> bytes(sizeof values);
  std::memcpy(bytes.data(), values, sizeof values);
  return bytes;
}

TEST(ExpectedFrameBufferSize, FollowsTheFormatTableIn64Bits) {
  const struct {
    int64_t format;
    int32_t width, height;
    std::optional<uint64_t> size;
  } cases[] = {
      {0, 1280, 720, 1382400},  {1, 1280, 720, 1382400}, {1, 3, 3, 13},  {2, 4, 2, 24},
      {4, 4, 2, 24},            {3, 4, 2, 32},           {6, 4, 2, 8},   {5, 4, 2, std::nullopt},
      {-1, 4, 2, std::nullopt}, {1, 0, 720, std::nullopt}, {1, 1280, -720, std::nullopt},
      // 32-bit arithmetic would wrap round to a small size here.
      {3, 65536, 65536, uint64_t{1} << 34},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(expectedFrameBufferSize(c.format, c.width, c.height), c.size)
        << "format " << c.format << " " << c.width << " x " << c.height;
  }
}

TEST(NSFrameDataInput, KeepsOnlyBuffersOfTheRightLength) {
  const std::vector<uint8_t> nv12(4 * 2 * 3 / 2, 7);
  const std::vector<uint8_t> accelerometer = motionBytes(0.1f, -1.0f, 0.2f);
  const std::vector<uint8_t> short_motion(8, 1);

  const NSFrameDataInput kept(1, 4, 2, 0, 1234, nv12, accelerometer, short_motion, 99);
  EXPECT_EQ(kept.frameBufferData(), nv12);
  EXPECT_EQ(kept.frameBufferSize(), 12u);
  EXPECT_EQ(kept.frameTimestamp(), 1234);
  EXPECT_EQ(kept.imuTimestamp(), 99);
  float values[3] = {};
  ASSERT_TRUE(kept.getAccelerometerData(values));
  EXPECT_EQ(values[1], -1.0f);
  EXPECT_FALSE(kept.getGyroscopeData(values));
  EXPECT_FALSE(kept.getAccelerometerData(nullptr));

  std::vector<uint8_t> one_more = nv12;
  one_more.push_back(0);
  EXPECT_EQ(NSFrameDataInput(1, 4, 2, 0, 0, one_more, {}, {}, 0).frameBufferSize(), 0u);
  EXPECT_EQ(NSFrameDataInput(9, 4, 2, 0, 0, nv12, {}, {}, 0).frameBufferSize(), 0u);

  // A sample set through its setter with the wrong length is refused rather than over-read.
  NSFrameDataInput set;
  set.setGyroscopeData(short_motion);
  EXPECT_FALSE(set.getGyroscopeData(values));
}

TEST(NSFrameDataOutput, CopiesBoxesAndRefusesIndicesOutside) {
  std::vector<float> boxes = {0.1f, 0.2f, 0.2f, 0.4f, 0.5f, 0.5f, 0.1f, 0.1f};
  const NSFrameDataOutput output(true, "/k.jpg", "/k_compressed_.jpg", 0, 2, 2, boxes.data());
  boxes[4] = 9.0f;  // the object holds its own copy
  float box[4] = {};
  ASSERT_TRUE(output.getBoxAtIndex(1, box));
  EXPECT_EQ(box[0], 0.5f);
  EXPECT_FALSE(output.getBoxAtIndex(-1, box));
  EXPECT_FALSE(output.getBoxAtIndex(2, box));
  EXPECT_FALSE(output.getBoxAtIndex(0, nullptr));

  const NSFrameDataOutput no_pointer(false, "", "", 0, 0, 3, nullptr);
  EXPECT_EQ(no_pointer.numberOfBoxes(), 0);
  EXPECT_FALSE(no_pointer.getBoxAtIndex(0, box));

  NSFrameDataOutput replaced;
  replaced.setBoxes({1, 2, 3, 4, 5});
  EXPECT_EQ(replaced.numberOfBoxes(), 1);
  EXPECT_FALSE(replaced.getBoxAtIndex(1, box));
}

TEST(NSStitchOutput, CopiesTheRecordAndLeavesAnEmptyPathOut) {
  StitchOutput record{};
  std::vector<float> homography(18, 0.0f);
  homography[0] = homography[9] = 1.0f;
  std::vector<float> units = {1, 2, 3, 4};
  record.numImages = 2;
  record.homography = homography.data();
  record.numUnits = 1;
  record.unitData = units.data();
  record.panoramaWidth = 800;
  record.panoramaHeight = 600;
  record.score = 0.5f;

  const NSStitchOutput without_path = NSStitchOutput::fromRecord(record);
  EXPECT_FALSE(without_path.panoramaPath().has_value());
  std::strcpy(record.panoramaPath, "/run/panorama.jpg");
  const NSStitchOutput output = NSStitchOutput::fromRecord(record);
  homography.assign(18, 5.0f);  // the copies do not follow the record
  units.assign(4, 5.0f);

  EXPECT_EQ(output.panoramaPath(), "/run/panorama.jpg");
  ASSERT_EQ(output.homography().size(), 18u);
  EXPECT_EQ(output.homography()[9], 1.0f);
  EXPECT_EQ(output.homography()[10], 0.0f);
  ASSERT_EQ(output.unitData().size(), 4u);
  EXPECT_EQ(output.unitData()[3], 4.0f);
  EXPECT_EQ(output.panoramaWidth(), 800);
  EXPECT_EQ(output.score(), 0.5f);

  const NSStitchOutput no_arrays(3, nullptr, std::nullopt, 0, 0, 0.0f, 0, 0, 0, units.data());
  EXPECT_TRUE(no_arrays.homography().empty());
  EXPECT_TRUE(no_arrays.unitData().empty());
}

}  // namespace
}  // namespace lindqor
