// The photo-series screen's texts, records and settings, without a screen.
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StitchModules/Controllers/PhotoSeriesRecords.h"
#include "StitchModules/Controllers/PhotoSeriesSettings.h"
#include "Utils/CountdownTime.h"
#include "Utils/JsonCoding.h"

namespace vantelle {
namespace {

TEST(PhotoSeriesSettings, LimitsThresholdsAndCopiedValuesFromTheConfiguration) {
  const struct {
    double allowRoll;
    double allowPitch;
    double yawLimit;
    double pitchLimit;
  } limits[] = {{0, 0, 45, 45}, {-1, -3, 45, 45}, {30, 12.5, 30, 12.5}, {std::nan(""), 1e-9, 45, 1e-9}};
  for (const auto& l : limits) {
    CameraConfig config;
    config.allowRoll = l.allowRoll;
    config.allowPitch = l.allowPitch;
    const auto settings = photoSeriesSettings(config);
    EXPECT_EQ(settings.yawLimit, l.yawLimit) << l.allowRoll;
    EXPECT_EQ(settings.pitchLimit, l.pitchLimit) << l.allowPitch;
    EXPECT_EQ(settings.yawLimitValue, 0);
    EXPECT_EQ(settings.pitchLimitValue, 0);
  }

  CameraConfig config;
  config.allowLargeAngle = 25.9;
  config.minSkuSizeRatio = 0.45;
  config.isUseSkuSizeModel = true;
  config.isAllowSelectStitchingMode = true;
  config.stitchingMaxCount = 7;
  config.stitchingMinCount = 2;
  config.maskStyle = 4;
  config.isStitch = false;
  config.isClassicWideAngle = true;
  config.taskGuidePath = "/guides/task.png";
  const auto settings = photoSeriesSettings(config);
  EXPECT_EQ(settings.allowLargeAngle, 25);
  EXPECT_EQ(settings.minSkuSizeRatio, 0.45f);
  EXPECT_TRUE(settings.isRunSkuSizeModel);
  EXPECT_FALSE(settings.isRunLargeAngleModel);
  EXPECT_TRUE(settings.isAllowChangeMode);
  EXPECT_EQ(settings.stitchingMaxCount, 7);
  EXPECT_EQ(settings.stitchingMinCount, 2);
  EXPECT_EQ(settings.maskStyle, 4);
  EXPECT_FALSE(settings.isStitch);
  EXPECT_TRUE(settings.isClassicWideAngle);
  EXPECT_EQ(settings.taskGuidePath, "/guides/task.png");
  EXPECT_EQ(settings.ratio, 2);
  EXPECT_FALSE(settings.isCameraMix);

  // An angle beyond 32 bits saturates instead of being undefined.
  config.allowLargeAngle = 1e12;
  EXPECT_EQ(photoSeriesSettings(config).allowLargeAngle, std::numeric_limits<std::int32_t>::max());

  EXPECT_EQ(captureSize(2), cv::Size2d(3840, 2160));
  EXPECT_EQ(captureSize(1), cv::Size2d(1920, 1080));
  EXPECT_EQ(captureSize(0), cv::Size2d(1280, 720));
}

TEST(PhotoSeriesRecords, PairTextsAreJoinedPiecesWithEscapedQuotes) {
  EXPECT_EQ(pairText(0, singlePhotoHomography()),
            R"({\"image1Index\":-1, \"image2Index\":0,\"pixelCorrespondence\":[],\"homography\":[1, 0, 0, 1, 0, 0, 1, 0, 0],\"retryHomo\":0})");
  // Engine values are floats: integral ones print as integers, others as the shortest text of the float.
  const std::vector<double> engine{static_cast<double>(0.1f), -2.5, 1e20, 3, static_cast<double>(1.0f / 3),
                                   -0.0, 16777216, static_cast<double>(-7.25e-6f), std::nan("")};
  EXPECT_EQ(pairText(4, engine),
            R"({\"image1Index\":3, \"image2Index\":4,\"pixelCorrespondence\":[],\"homography\":[0.1, -2.5, 1e+20, 3, 0.33333334, 0, 16777216, -7.25e-06, nan],\"retryHomo\":0})");
  EXPECT_EQ(pairText(1, std::vector<double>{}),
            R"({\"image1Index\":0, \"image2Index\":1,\"pixelCorrespondence\":[],\"homography\":[],\"retryHomo\":0})");
  EXPECT_EQ(pairText(1, std::nullopt), pairText(1, std::vector<double>{}));
}

TEST(PhotoSeriesRecords, StitchInfoPairsNeighboursAndLeavesOutWhatJsonCannotCarry) {
  const auto photo = [](std::vector<double> homography, std::int64_t bestPOV, std::int64_t frameIndex) {
    return ParameterImager{"id", std::move(homography), std::vector<double>{}, bestPOV, frameIndex, "/p.jpg"};
  };
  // One photo: no pair, bestPov 0.
  auto built = buildStitchInfo({photo({}, 3, 4)});
  EXPECT_TRUE(built.info.pair.empty());
  EXPECT_EQ(built.info.bestPov, 0);
  EXPECT_EQ(built.info.stitchingInfoVersion, 0);
  EXPECT_EQ(built.info.resize, 1.0 / 12);

  const double inf = std::numeric_limits<double>::infinity();
  built = buildStitchInfo({photo({}, 5, 5), photo({1, 0, 2.5, 0, 1, 0, 0, 0, 1}, 5, 9), photo({1, inf, 0, 0, 1, 0, 0, 0, 1}, 7, 7),
                           photo({1, 0, 0, 0, 1, std::nan(""), 0, 0, 1}, 2, 3), photo({2, 0, 0, 0, 2, 0, 0, 0, 1}, 1, 8)});
  EXPECT_EQ(built.info.bestPov, 2) << "the last photo whose bestPOV is its frame index";
  ASSERT_EQ(built.info.pair.size(), 2u);
  EXPECT_EQ(built.info.pair[0].image1Index, 0);
  EXPECT_EQ(built.info.pair[0].image2Index, 1);
  EXPECT_EQ(built.info.pair[0].homography, (std::vector<float>{1, 0, 2.5f, 0, 1, 0, 0, 0, 1}));
  EXPECT_EQ(built.info.pair[1].image1Index, 3);
  EXPECT_EQ(built.info.pair[1].image2Index, 4);
  EXPECT_EQ(built.leftOut, (std::vector<std::int64_t>{2, 3}));
  const auto text = writeJson(toJson(built.info)).text;
  ASSERT_TRUE(text);
  const auto decoded = decodeModelStitchInfo(*text);
  ASSERT_TRUE(decoded.value) << decoded.error;
  EXPECT_EQ(decoded.value->pair.size(), 2u);
  EXPECT_EQ(decoded.value->pair[1].pixelCorrespondence.size(), 0u);
  EXPECT_EQ(decoded.value->retryHomo, 0);
}

TEST(PhotoSeriesRecords, CloseDataWritesSlashesEscaped) {
  EXPECT_EQ(closeCallbackData({}), "[]");
  EXPECT_EQ(closeCallbackData({"/cache/com.quennet.vantelleSDK/A.jpg", "b\"c"}),
            R"(["\/cache\/com.quennet.vantelleSDK\/A.jpg","b\"c"])");
  std::string error;
  EXPECT_FALSE(closeCallbackData({"bad \xff name"}, &error));
  EXPECT_FALSE(error.empty());
}

TEST(PhotoSeriesRecords, SinglePhotoAnswerIsReadyMade) {
  const cv::Mat image(640, 360, CV_8UC3, cv::Scalar(1, 2, 3));
  const auto answer = singlePhotoAnswer(image, CVHandlerType::retake);
  EXPECT_EQ(answer.lastImage.data, image.data);
  EXPECT_EQ(answer.cvImage.data, image.data);
  EXPECT_EQ(answer.homography, (std::vector<double>{1, 0, 0, 1, 0, 0, 1, 0, 0}));
  EXPECT_TRUE(answer.pixelColor.empty());
  EXPECT_TRUE(answer.hintPoints.empty());
  EXPECT_FALSE(answer.hasHint);
  EXPECT_FALSE(answer.isValidHintLines);
  EXPECT_EQ(answer.hintLineWidth, 320);
  EXPECT_EQ(answer.hintLineHeight, 640);
  EXPECT_EQ(answer.hintOverlap, 100);
  EXPECT_EQ(answer.bestPOV, 0);
  EXPECT_EQ(answer.frameIndex, 0);
  EXPECT_EQ(answer.handleType, CVHandlerType::retake);
}

TEST(CountdownTime, ReadsAnIntegerOnly) {
  const struct {
    const char* userInfo;
    std::optional<std::int64_t> seconds;
  } cases[] = {
      {R"({"countdownTime": 30})", 30},      {R"({"countdownTime": 0})", 0},
      {R"({"countdownTime": -4})", -4},      {R"({"countdownTime": 12.0})", 12},
      {R"({"countdownTime": 2.5})", {}},     {R"({"countdownTime": "30"})", {}},
      {R"({"countdownTime": null})", {}},    {R"({"other": 30})", {}},
      {R"([30])", {}},                       {R"({"countdownTime": 1e300})", {}},
      {R"({"countdownTime": 18446744073709551615})", {}},
  };
  for (const auto& c : cases) EXPECT_EQ(countdownTime(nlohmann::json::parse(c.userInfo)), c.seconds) << c.userInfo;
  EXPECT_EQ(countdownTime(nlohmann::json()), std::nullopt);
}

}  // namespace
}  // namespace vantelle
