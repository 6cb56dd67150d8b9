/*
 * Checks the plain functions that turn the host's configuration into what the capture screens and
 * the photo processing use: the mode with its report label, the video screen's limits, the options
 * for each kind of photo and the panorama's file name. The tests call a mapping with ordinary and
 * out-of-range values and compare the result directly, without building a screen. The file name
 * test also connects a recording host to the process-wide reporter, because a refused name shows
 * both in the result and as an error report.
 */
#include <cmath>
#include <limits>
#include <regex>
#include <string>

#include <gtest/gtest.h>

#include "Model/StitchingMode.h"
#include "RecordingHost.h"
#include "StitchModules/Managers/EntryMappings.h"
#include "StitchModules/Managers/VideoScreenRelay.h"

namespace vantelle {
namespace {

// NaN fails every ordered comparison, so it reaches a fallback only if the mapping asks for "not
// greater than 0" or tests for NaN itself; a plain `value <= 0` would let it through.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

TEST(EntryMappingsTest, ModesAndTheirReportLabels) {
  struct Case {
    std::int64_t selected;
    StitchingMode mode;
    std::string_view label;
  };
  // Only 1 and 3 leave the classic mode. The 2, a negative and an unknown number all end there, so
  // a host's odd value still gives a working screen and a matching label.
  for (const Case& c : {Case{0, StitchingMode::classic, "Classic"}, Case{1, StitchingMode::video, "Video"},
                        Case{2, StitchingMode::classic, "Classic"}, Case{3, StitchingMode::flow, "Flow"},
                        Case{-1, StitchingMode::classic, "Classic"}, Case{99, StitchingMode::classic, "Classic"},
                        Case{std::numeric_limits<std::int64_t>::min(), StitchingMode::classic, "Classic"}}) {
    EXPECT_EQ(stitchingModeFor(c.selected), c.mode) << c.selected;
    EXPECT_EQ(reportModeLabel(c.selected), c.label) << c.selected;
  }
}

TEST(EntryMappingsTest, ScreenLimitsFallBackWhenUnset) {
  EXPECT_EQ(screenMaxCount(0), 200);
  EXPECT_EQ(screenMaxCount(-4), 200);
  EXPECT_EQ(screenMaxCount(12), 12);
  for (const double unset : {0.0, -1.0, kNaN}) {
    EXPECT_EQ(screenAngleLimit(unset), 45.0f) << unset;
    EXPECT_EQ(screenVelocityLimit(unset), 0.0f) << unset;
  }
  EXPECT_EQ(screenAngleLimit(12.5), 12.5f);
  EXPECT_EQ(screenVelocityLimit(0.75), 0.75f);
}

TEST(EntryMappingsTest, TheVideoScreenGetsTheConfiguredLimitsOrTheirFallbacks) {
  CameraConfig config;
  config.stitchingMinCount = 4;
  config.stitchingMaxCount = 0;
  // The screen's yawValue comes from allowRoll: -1 counts as unset and gives 45, and the 5 in
  // allowAzimuth must not turn up in its place.
  config.allowRoll = -1;
  config.allowPitch = 30;
  config.allowAzimuth = 5;  // not the video screen's
  config.isFirstUse = true;
  config.isVideoWideAngle = true;
  config.isAllowSelectStitchingMode = true;
  const VideoScreenSettings settings = videoScreenSettings(config);
  EXPECT_EQ(settings.stitchingMinCount, 4);
  EXPECT_EQ(settings.stitchingMaxCount, 200);
  EXPECT_EQ(settings.yawValue, 45.0f);
  EXPECT_EQ(settings.pitchValue, 30.0f);
  EXPECT_TRUE(settings.isFirstUse);
  EXPECT_TRUE(settings.isVideoWideAngle);
  EXPECT_TRUE(settings.isAllowChangeMode);
  config.stitchingMaxCount = 12;
  config.allowRoll = 20;
  EXPECT_EQ(videoScreenSettings(config).stitchingMaxCount, 12);
  EXPECT_EQ(videoScreenSettings(config).yawValue, 20.0f);
  // Counts beyond the screen's int stay the largest int: 2^32 + 3 must not wrap to 3.
  config.stitchingMinCount = (std::int64_t{1} << 32) + 3;
  config.stitchingMaxCount = (std::int64_t{1} << 32) + 3;
  EXPECT_EQ(videoScreenSettings(config).stitchingMinCount, std::numeric_limits<int>::max());
  EXPECT_EQ(videoScreenSettings(config).stitchingMaxCount, std::numeric_limits<int>::max());
}

TEST(EntryMappingsTest, EachResultIsProcessedAsItsKindAsks) {
  CameraConfig config;
  config.compressQuality = 80;
  config.enableGEOLocator = true;
  struct Case {
    ProcessedPhoto photo;
    bool geo, zoom;
  };
  // Zoom ratio is for flow keyframes alone, and the panorama gets no GEO although the
  // configuration enables it.
  for (const Case& c : {Case{ProcessedPhoto::seriesPhoto, true, false}, Case{ProcessedPhoto::videoPhoto, true, false},
                        Case{ProcessedPhoto::flowKeyframe, true, true}, Case{ProcessedPhoto::panorama, false, false}}) {
    const PhotoProcessConfig processing = photoProcessConfig(config, c.photo);
    EXPECT_EQ(processing.quality, 80);
    EXPECT_EQ(processing.enableGEO, c.geo) << static_cast<int>(c.photo);
    EXPECT_EQ(processing.enableZoomRatio, c.zoom) << static_cast<int>(c.photo);
  }
  // GEO needs both the configured switch and a kind that takes it, so a keyframe goes without once
  // the switch is off.
  config.enableGEOLocator = false;
  EXPECT_FALSE(photoProcessConfig(config, ProcessedPhoto::flowKeyframe).enableGEO);
}

TEST(EntryMappingsTest, AGroupIdNamesThePanoramaOnlyAsOnePlainFileName) {
  entry_test::Transcript transcript;
  entry_test::RecordingHost host(transcript);
  // Declared after the host, so it is destroyed first and the reporter never keeps a pointer to a
  // host that is gone.
  entry_test::ScopedReporter reporter(&host);
  EXPECT_EQ(panoramaFileName("GROUP-1"), "GROUP-1.jpg");
  // 251 characters and the 4 of ".jpg" make 255, the usual limit for one file name; the 252 below
  // would make 256 and is refused.
  EXPECT_EQ(panoramaFileName(std::string(251, 'g')), std::string(251, 'g') + ".jpg");
  EXPECT_TRUE(transcript.lines().empty());

  // A refused id is replaced by an upper-case random UUID: the 4 that opens the third group is its
  // version, and 8, 9, A or B in the fourth its variant.
  const std::regex uuidName("[0-9A-F]{8}-[0-9A-F]{4}-4[0-9A-F]{3}-[89AB][0-9A-F]{3}-[0-9A-F]{12}\\.jpg");
  for (const std::string& refused : {std::string("../x"), std::string("a/b"), std::string(252, 'g')}) {
    transcript.clear();
    EXPECT_TRUE(std::regex_match(panoramaFileName(refused), uuidName)) << refused;
    ASSERT_EQ(transcript.lines().size(), 1u) << refused;
    EXPECT_EQ(transcript.lines()[0].rfind("SDK_Error {", 0), 0u) << transcript.lines()[0];
  }
}

}  // namespace
}  // namespace vantelle
