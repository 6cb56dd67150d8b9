#include <cmath>
#include <limits>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Model/StitchInfo.h"

namespace vantelle {
namespace {

using ::testing::HasSubstr;

std::string written(const nlohmann::json& value) {
  const auto encoded = writeJson(value);
  EXPECT_TRUE(encoded.text) << encoded.error;
  return encoded.text.value_or("");
}

TEST(StitchInfoTest, OnePhotoSeriesGolden) {
  const ModelStitchInfo info{1.0 / 12, 0, {}, 0, 0};
  EXPECT_EQ(written(toJson(info)),
            R"({"bestPov":0,"pair":[],"resize":0.08333333333333333,"retryHomo":0,"stitchingInfoVersion":0})");
}

TEST(StitchInfoTest, PairGoldenWithFloatsInFewestDigits) {
  ModelPairs pairs{
      0, 1, {0.1f, -2.5f, 1e-7f, 1, 0, 0, 0, 0, 1}, {{std::nullopt, ModelPoint{1.5f, 2}}, {}}, 0};
  EXPECT_EQ(written(toJson(pairs)),
            R"({"homography":[0.1,-2.5,1e-07,1.0,0.0,0.0,0.0,0.0,1.0],"image1Index":0,"image2Index":1,)"
            R"("pixelCorrespondence":[{"point2":{"x":1.5,"y":2.0}},{}],"retryHomo":0})");
}

TEST(StitchInfoTest, RoundTripKeepsFloatsExactly) {
  ModelStitchInfo info{1.0 / 12, 2, {}, 0, 0};
  info.pair.push_back({0, 1, {0.1f, 1.0f / 3, -3.4e38f, 1.17549435e-38f, 16777217.0f, 0, 0, 0, 1}, {}, 0});
  info.pair.push_back({1, 2, {}, {{ModelPoint{0.3f, -0.7f}, ModelPoint{1e-30f, 5}}}, 0});
  const auto decoded = decodeModelStitchInfo(written(toJson(info)));
  ASSERT_TRUE(decoded.value) << decoded.error;
  EXPECT_EQ(toJson(*decoded.value), toJson(info));
  EXPECT_EQ(decoded.value->pair[0].homography[0], 0.1f);
  EXPECT_EQ(decoded.value->pair[1].pixelCorrespondence[0].point1->x, 0.3f);
}

TEST(StitchInfoTest, EmptyPointPairDecodesAsTwoAbsentPoints) {
  const auto decoded = decodeModelStitchInfo(
      R"({"resize":1,"bestPov":0,"retryHomo":0,"stitchingInfoVersion":0,"extra":true,"pair":[)"
      R"({"image1Index":0,"image2Index":1,"homography":[],"retryHomo":0,)"
      R"("pixelCorrespondence":[{},{"point1":null,"point2":{"x":1,"y":2}}]}]})");
  ASSERT_TRUE(decoded.value) << decoded.error;
  const auto& points = decoded.value->pair.at(0).pixelCorrespondence;
  ASSERT_EQ(points.size(), 2u);
  EXPECT_FALSE(points[0].point1 || points[0].point2);
  EXPECT_FALSE(points[1].point1);
  ASSERT_TRUE(points[1].point2);
  EXPECT_EQ(points[1].point2->y, 2.0f);
}

TEST(StitchInfoTest, DecodingNamesTheFirstWrongMember) {
  const std::pair<const char*, const char*> cases[] = {
      {R"({"resize":1,"bestPov":0,"pair":[],"stitchingInfoVersion":0})", "retryHomo: missing"},
      {R"({"resize":1,"bestPov":0,"pair":[],"retryHomo":null,"stitchingInfoVersion":0})",
       "retryHomo: expected"},
      {R"({"resize":"1","bestPov":0,"pair":[],"retryHomo":0,"stitchingInfoVersion":0})", "resize: expected"},
      {R"({"resize":1,"bestPov":0.5,"pair":[],"retryHomo":0,"stitchingInfoVersion":0})", "bestPov: expected"},
      {R"({"resize":1,"bestPov":0,"pair":[{"image1Index":0,"image2Index":1,"pixelCorrespondence":[],)"
       R"("retryHomo":0}],"retryHomo":0,"stitchingInfoVersion":0})",
       "pair[0].homography: missing"},
      {R"({"resize":1,"bestPov":0,"pair":[{"image1Index":0,"image2Index":1,"homography":[1,1e39],)"
       R"("pixelCorrespondence":[],"retryHomo":0}],"retryHomo":0,"stitchingInfoVersion":0})",
       "pair[0].homography[1]: number out of range"},
      {R"({"resize":1,"bestPov":0,"pair":[{"image1Index":0,"image2Index":1,"homography":[],)"
       R"("pixelCorrespondence":[{"point1":{"x":1}}],"retryHomo":0}],"retryHomo":0,"stitchingInfoVersion":0})",
       "pair[0].pixelCorrespondence[0].point1.y: missing"},
      {R"([])", "expected an object"},
  };
  for (const auto& [text, error] : cases) {
    const auto decoded = decodeModelStitchInfo(text);
    EXPECT_FALSE(decoded.value) << text;
    EXPECT_THAT(decoded.error, HasSubstr(error)) << text;
  }
}

TEST(StitchInfoTest, NonFiniteHomographyCannotBeWritten) {
  ModelStitchInfo info{1.0 / 12, 0, {}, 0, 0};
  info.pair.push_back({0, 1, {1, std::numeric_limits<float>::infinity()}, {}, 0});
  const auto encoded = writeJson(toJson(info));
  EXPECT_FALSE(encoded.text);
  EXPECT_EQ(encoded.error, "pair[0].homography[1]: inf is not a JSON number");
}

}  // namespace
}  // namespace vantelle
