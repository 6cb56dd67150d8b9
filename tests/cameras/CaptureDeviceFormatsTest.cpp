/*
 * Tests two ways of choosing a camera format for a wanted size and frame rate, the test for old
 * phones that the second one depends on, and the torch switch. Both selections take the camera's
 * configuration lock themselves and change the camera in place, so the tests read the result back
 * from the camera. A request that no format meets leaves format and frame duration as they were.
 * To make that visible, the tests first set a duration of 1/15 s, which no request in the tables
 * would produce.
 */
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "Tools/CaptureDeviceFormats.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/foundation/Device.h"

namespace vantelle {
namespace {

using platform::CaptureDeviceFormat;
using platform::FakeCaptureDevice;
using platform::MediaTime;
using platform::VideoDimensions;

// A camera whose formats are, in order: 1280x720, 1920x1080, 3840x2160 at 1-30 fps, then 1920x1440
// and 1920x1080 at 1-60 fps (the later 1920-wide formats tie with the earlier one on width).
std::shared_ptr<FakeCaptureDevice> phoneCamera() {
  platform::CaptureDeviceDescription description;
  description.formats = {{{1280, 720}, {{1, 30}}},   {{1920, 1080}, {{1, 30}}}, {{3840, 2160}, {{1, 30}}},
                         {{1920, 1440}, {{1, 60}}}, {{1920, 1080}, {{10, 60}}}};
  return std::make_shared<FakeCaptureDevice>(description);
}

// The order of the formats decides, not the closest fit. At 60 fps and 1080p the first three
// formats are too slow, and 1920x1440 at index 3 comes before the exact 1920x1080 at index 4.
// Without a rate, 1900x1400 takes the 4K format at index 2, because 1080 rows are too few and
// 1920x1440 comes later. Sizes are cut to whole numbers first: 1920.9 would otherwise rule out a
// width of 1920.
TEST(CaptureDeviceFormats, TheFirstSelectionTakesTheFirstLargeEnoughFormatAtTheRate) {
  const auto camera = phoneCamera();
  const auto& formats = camera->formats();
  const struct {
    const char* name;
    VideoSpec spec;
    std::optional<std::size_t> chosen;  // index into formats; none: unchanged
  } cases[] = {
      {"30 fps at 1080p", {30, cv::Size2d(1920, 1080)}, 1},
      {"30 fps at 4K", {30, cv::Size2d(3840, 2160)}, 2},
      {"60 fps at 1080p", {60, cv::Size2d(1920, 1080)}, 3},
      {"fractional sizes truncate", {30, cv::Size2d(1920.9, 1080.9)}, 1},
      {"no size: the widest, the later of a tie", {60, std::nullopt}, 4},
      {"no rate: every format", {std::nullopt, cv::Size2d(1900, 1400)}, 2},
      {"no rate: the widest", {std::nullopt, std::nullopt}, 2},
      {"nothing large enough", {30, cv::Size2d(4000, 3000)}, std::nullopt},
      {"no format at the rate", {120, cv::Size2d(1280, 720)}, std::nullopt},
      {"an infinite size", {30, cv::Size2d(std::numeric_limits<double>::infinity(), 720)}, std::nullopt},
      {"a size beyond 32 bits", {30, cv::Size2d(1280, 3e9)}, std::nullopt},
      {"a size that is not a number", {30, cv::Size2d(std::nan(""), 720)}, std::nullopt},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // An empty result means that the lock was obtained. Each row starts again from the first
    // format, and the duration is set after it because a new format brings its own. The lock is
    // given back before the selection, which takes it itself.
    ASSERT_FALSE(camera->lockForConfiguration());
    camera->setActiveFormat(formats[0]);
    camera->setActiveVideoMinFrameDuration({1, 15});
    camera->unlockForConfiguration();
    updateFormatWithPreferredVideoSpec(*camera, c.spec);
    const CaptureDeviceFormat expected = c.chosen ? formats[*c.chosen] : formats[0];
    EXPECT_EQ(camera->activeFormat(), expected);
    // A new format brings its default frame rate (1/30 s here) unless a rate was asked for.
    const MediaTime duration = !c.chosen ? MediaTime{1, 15} : c.spec.fps ? MediaTime{1, *c.spec.fps} : MediaTime{1, 30};
    EXPECT_EQ(camera->activeVideoMinFrameDuration(), duration);
  }
}

// At 30 fps with no size, a new device takes the 4K format at index 2. An old one is left with the
// three formats 1920 wide; they tie, and the last of them, index 4, wins. A 4K request on an old
// phone finds nothing large enough and changes nothing.
TEST(CaptureDeviceFormats, TheSecondSelectionKeepsOldPhonesAtMost1920WideAndChecksTheRate) {
  // Old phones see only formats up to 1920 wide; the rate is set only where the chosen format takes it.
  const struct {
    const char* spec;
    VideoSpec request;
    std::optional<std::size_t> onNew;  // index of the chosen format; none: unchanged
    std::optional<std::size_t> onOld;
  } specs[] = {
      {"30 fps at 1080p", {30, cv::Size2d(1920, 1080)}, 1, 1},
      {"30 fps at 4K", {30, cv::Size2d(3840, 2160)}, 2, std::nullopt},
      {"30 fps, any size", {30, std::nullopt}, 2, 4},
      {"any rate, any size", {std::nullopt, std::nullopt}, 2, 4},
      {"60 fps at 1080p", {60, cv::Size2d(1920, 1080)}, 3, 3},
      {"20 fps at 720p", {20, cv::Size2d(1280, 720)}, 0, 0},
  };
  const struct {
    const char* model;
    bool isNew;
  } models[] = {{"iPhone10,3", false}, {"iPhone9,1", false}, {"iPhone11,2", true}, {"iPad13,4", true}, {"x86_64", true}};
  for (const auto& model : models) {
    const platform::ScopedDeviceModel scope(model.model);
    for (const auto& c : specs) {
      SCOPED_TRACE(std::string(model.model) + ", " + c.spec);
      const auto camera = phoneCamera();
      ASSERT_FALSE(camera->lockForConfiguration());
      camera->setActiveVideoMinFrameDuration({1, 15});
      camera->unlockForConfiguration();
      newFuncUpdateFormatWithPreferredVideoSpec(*camera, c.request);
      const auto chosen = model.isNew ? c.onNew : c.onOld;
      // A new camera starts on format 0, so a request that chooses format 0 looks the same here as
      // one that changes nothing. The duration below tells them apart: 1/20 s for the 20 fps
      // request, against 1/15 s if nothing was set.
      EXPECT_EQ(camera->activeFormat(), camera->formats()[chosen.value_or(0)]);
      const MediaTime duration = !chosen ? MediaTime{1, 15} : c.request.fps ? MediaTime{1, *c.request.fps} : MediaTime{1, 30};
      EXPECT_EQ(camera->activeVideoMinFrameDuration(), duration);
    }
  }
}

// The generation has to be read as a whole number up to the comma: iPhone10,3 is old while
// iPhone11,2 and iPhone16,1 are not, although all three begin with iPhone1. A model that is not an
// iPhone counts as new.
TEST(CaptureDeviceFormats, OldPhonesAreTheIphonesOfGenerationsSixToTen) {
  const struct {
    const char* model;
    bool isNew;
  } cases[] = {
      {"iPhone10,3", false}, {"iPhone9,1", false}, {"iPhone8,4", false}, {"iPhone7,2", false},
      {"iPhone6,1", false},  {"iPhone11,2", true}, {"iPhone14,5", true}, {"iPhone16,1", true},
      {"iPad13,4", true},    {"x86_64", true},     {"arm64", true},      {"", true},
  };
  for (const auto& c : cases) EXPECT_EQ(isNewDevice(c.model), c.isNew) << c.model;
}

// Neither selection reports the refusal; a caller learns of it only by looking at the camera
// afterwards.
TEST(CaptureDeviceFormats, ARefusedLockLeavesTheCameraAsItWas) {
  const auto camera = phoneCamera();
  camera->setLockRefusal(platform::Error{"AVFoundationErrorDomain", -11852, "Cannot Use Camera"});
  updateFormatWithPreferredVideoSpec(*camera, {30, cv::Size2d(3840, 2160)});
  newFuncUpdateFormatWithPreferredVideoSpec(*camera, {30, cv::Size2d(3840, 2160)});
  EXPECT_EQ(camera->activeFormat(), camera->formats()[0]);
  EXPECT_EQ(activeResolution(*camera), "1280x720");

  int answers = 0;
  // When the lock is refused the callback is not called at all, so a caller must not wait for an
  // answer.
  openTorch(*camera, [&](bool) { ++answers; });
  EXPECT_EQ(answers, 0);
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::off);
}

TEST(CaptureDeviceFormats, TheTorchTogglesAndSaysWhetherItIsOn) {
  const auto camera = phoneCamera();
  std::vector<bool> answers;
  // The callback is given the state after the switch: the first call turns the torch on and
  // answers true, the second turns it off and answers false.
  openTorch(*camera, [&](bool on) { answers.push_back(on); });
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::on);
  openTorch(*camera, [&](bool on) { answers.push_back(on); });
  EXPECT_EQ(camera->torchMode(), platform::TorchMode::off);
  EXPECT_EQ(answers, (std::vector<bool>{true, false}));

  platform::CaptureDeviceDescription noTorch;
  noTorch.formats = {{{1280, 720}, {{1, 30}}}};
  noTorch.hasTorch = false;
  FakeCaptureDevice dark(noTorch);
  openTorch(dark, [&](bool on) { answers.push_back(on); });
  EXPECT_EQ(answers.size(), 2u);  // no answer without a torch
}

}  // namespace
}  // namespace vantelle
