#include <gtest/gtest.h>

#include "video/cpp/src/StitchConfig.h"
#include "video/cpp/src/StitchError.h"
#include "video/cpp/src/Stitcher.h"

namespace Retail {
namespace {

// The facade's configuration: gravity sensor, 180 x 320 working size, 1080 x 1920 preview,
// 2000 x 2000 panorama.
StitchConfig facadeConfig() {
  StitchConfig config;
  config.withGravity = true;
  config.width = 180;
  config.height = 320;
  config.previewWidth = 1080;
  config.previewHeight = 1920;
  config.panoWidth = 2000;
  config.panoHeight = 2000;
  return config;
}

TEST(StitchConfig, FacadeSizesVerifyAndFillDerivedFields) {
  StitchConfig config = facadeConfig();
  ASSERT_EQ(config.verify(), OK);
  EXPECT_EQ(config.centerX, 90);
  EXPECT_EQ(config.centerY, 160);
  EXPECT_EQ(config.pathStep, 60);

  StitchConfig defaults;
  defaults.withGyroscope = true;
  defaults.previewWidth = 1440;
  defaults.previewHeight = 1920;
  defaults.panoWidth = defaults.panoHeight = 2000;
  ASSERT_EQ(defaults.verify(), OK);
  EXPECT_EQ(defaults.pathStep, 80);
}

struct VerifyCase {
  const char* name;
  void (*change)(StitchConfig&);
  int code;
};

TEST(StitchConfig, VerifyCodes) {
  const VerifyCase cases[] = {
      {"NoSensor", [](StitchConfig& c) { c.withGravity = false; }, NO_SENSOR},
      {"GyroscopeOnly", [](StitchConfig& c) { c.withGravity = false; c.withGyroscope = true; }, OK},
      {"NoSensorBeforeSizes", [](StitchConfig& c) { c.withGravity = false; c.panoWidth = c.panoHeight = 0; }, NO_SENSOR},
      {"PanoSmallerBothWays", [](StitchConfig& c) { c.panoWidth = c.panoHeight = 100; }, INVALID_PANO_SIZE},
      {"PanoSmallerOneWay", [](StitchConfig& c) { c.panoWidth = 100; c.panoHeight = 400; }, OK},
      {"PreviewSmallerBothWays", [](StitchConfig& c) { c.previewWidth = 90; c.previewHeight = 160; }, INVALID_PREVIEW_SIZE},
      {"PanoCheckedBeforePreview", [](StitchConfig& c) { c.panoWidth = c.panoHeight = 100; c.previewWidth = 90; c.previewHeight = 160; }, INVALID_PANO_SIZE},
      {"PreviewAspect", [](StitchConfig& c) { c.width = 240; c.previewWidth = 720; c.previewHeight = 1280; }, INVALID_PREVIEW_ASPECT},
      {"WorkingSizeTooNarrowForFeatureGrid", [](StitchConfig& c) { c.width = 90; c.height = 160; }, INVALID_CONFIG},
      {"ZeroSizes", [](StitchConfig& c) { c.width = c.height = c.previewWidth = c.previewHeight = 0; }, INVALID_CONFIG},
      {"NegativePano", [](StitchConfig& c) { c.panoWidth = -2000; }, INVALID_CONFIG},
      {"OddPreview", [](StitchConfig& c) { c.previewWidth = 1089; c.previewHeight = 1936; }, INVALID_CONFIG},
      {"WorkingSizeTooLargeForFeatureGrid", [](StitchConfig& c) { c.width = 813; c.height = 813; c.previewWidth = c.previewHeight = 1626; }, INVALID_CONFIG},
      {"LargestSquareWorkingSize", [](StitchConfig& c) { c.width = 812; c.height = 812; c.previewWidth = c.previewHeight = 1624; }, OK}
  };
  for (const VerifyCase& c : cases) {
    StitchConfig config = facadeConfig();
    c.change(config);
    EXPECT_EQ(config.verify(), c.code) << c.name;
  }
}

TEST(StitchConfig, RefusedRecordKeepsDerivedFields) {
  StitchConfig config = facadeConfig();
  config.width = 90;
  config.height = 160;
  ASSERT_EQ(config.verify(), INVALID_CONFIG);
  EXPECT_EQ(config.centerX, 0);
  EXPECT_EQ(config.pathStep, 0);
}

TEST(ErrorMessage, Texts) {
  EXPECT_EQ(Stitcher::errorMessage(OK, false), "OK");
  EXPECT_EQ(Stitcher::errorMessage(OK, true), "正常");
  EXPECT_EQ(Stitcher::errorMessage(201, false), "Low stitching quality");
  EXPECT_EQ(Stitcher::errorMessage(313, true), "没有传感器");
  EXPECT_EQ(Stitcher::errorMessage(306, false), "Invalid configuration");
  // Shared English texts, distinct second-language texts.
  EXPECT_EQ(Stitcher::errorMessage(101, false), Stitcher::errorMessage(102, false));
  EXPECT_NE(Stitcher::errorMessage(101, true), Stitcher::errorMessage(102, true));
  EXPECT_EQ(Stitcher::errorMessage(308, false), Stitcher::errorMessage(311, false));
  EXPECT_NE(Stitcher::errorMessage(308, true), Stitcher::errorMessage(311, true));
}

TEST(ErrorMessage, CodesWithoutTextUseTheUnknownForm) {
  EXPECT_EQ(Stitcher::errorMessage(303, false), "Unknown Error (303)");
  EXPECT_EQ(Stitcher::errorMessage(303, true), "未知错误（303）");
  EXPECT_EQ(Stitcher::errorMessage(-7, false), "Unknown Error (-7)");
  EXPECT_EQ(Stitcher::errorMessage(113, true), "未知错误（113）");
}

}  // namespace
}  // namespace Retail
