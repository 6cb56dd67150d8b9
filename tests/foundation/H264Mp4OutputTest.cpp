#include "platform/encoder/H264Mp4Output.h"

#include <filesystem>
#include <string>
#include <string_view>
#include <variant>

#include <gtest/gtest.h>

#include "TempFolder.h"

namespace platform {
namespace {

TEST(H264Mp4Output, TakesTheFirstEncoderOfTheListThatThisBuildHas) {
  test::TempFolder folder;
  H264Settings settings;
  settings.width = 64;
  settings.height = 48;
  const std::string_view encoders[] = {"libno_such_encoder", "libx264"};
  auto opened = openH264Mp4((folder / "a.mp4").string(), settings, encoders);
  ASSERT_TRUE(std::holds_alternative<std::unique_ptr<H264Mp4Output>>(opened)) << std::get<H264Failure>(opened).message;
  const auto& output = *std::get<std::unique_ptr<H264Mp4Output>>(opened);
  EXPECT_STREQ(output.codec->codec->name, "libx264");
  EXPECT_EQ(output.codec->colorspace, AVCOL_SPC_SMPTE170M);
  EXPECT_EQ(output.codec->color_range, AVCOL_RANGE_MPEG);
}

TEST(H264Mp4Output, SaysWhyItCannotWrite) {
  test::TempFolder folder;
  H264Settings odd;
  odd.width = 63;  // 4:2:0 needs even sizes
  odd.height = 48;
  auto opened = openH264Mp4((folder / "b.mp4").string(), odd);
  ASSERT_TRUE(std::holds_alternative<H264Failure>(opened));
  EXPECT_EQ(std::get<H264Failure>(opened).message, "H.264 needs a positive, even width and height, not 63x48");
  EXPECT_FALSE(std::filesystem::exists(folder / "b.mp4"));

  H264Settings settings;
  settings.width = 64;
  settings.height = 48;
  opened = openH264Mp4((folder / "none" / "c.mp4").string(), settings);
  ASSERT_TRUE(std::holds_alternative<H264Failure>(opened));
  EXPECT_EQ(std::get<H264Failure>(opened).message.rfind("Opening ", 0), 0u) << std::get<H264Failure>(opened).message;
}

}  // namespace
}  // namespace platform
