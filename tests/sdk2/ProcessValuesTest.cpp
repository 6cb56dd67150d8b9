#include <cmath>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "Utils/Constants.h"
#include "Utils/HexColor.h"
#include "Utils/ImageExtensions.h"

namespace vantelle {
namespace {

TEST(Constants, StartValuesAndTheResolutionText) {
  EXPECT_EQ(Constants::zoomRatio(), 1.0f);
  EXPECT_EQ(Constants::activeResolution(), "0x0");
  EXPECT_EQ(Constants::locationInfo(), (LocationInfo{0, 0, 0, "0", "Unknown"}));
  EXPECT_FALSE(Constants::locationInfo().hasFix());
  EXPECT_EQ(Constants::mainWidth(), 390);
  EXPECT_EQ(Constants::mainHeight(), 844);

  Constants::setMainScreenSize(768, 1024);
  EXPECT_EQ(Constants::mainWidth(), 768);
  EXPECT_EQ(Constants::mainHeight(), 1024);
  Constants::setMainScreenSize(390, 844);

  Constants::setActiveResolution({3840, 2160});
  EXPECT_EQ(Constants::activeResolution(), "3840x2160");
  EXPECT_EQ(Constants::activeResolutionDimensions(), (platform::VideoDimensions{3840, 2160}));
  Constants::setActiveResolution({0, 0});

  const LocationInfo fix{-33.5, 151.25, 12.0, "2024-05-01 10:00:00", "GPS"};
  Constants::setLocationInfo(fix);
  EXPECT_EQ(Constants::locationInfo(), fix);
  Constants::setLocationInfo({});
}

TEST(HexColor, ReadsTheLowTwentyFourBitsOfAHexadecimalText) {
  const RgbColor theme{119 / 255.0, 153 / 255.0, 248 / 255.0, 1};
  const struct {
    const char* text;
    RgbColor color;
  } cases[] = {
      {"7799f8", theme},
      {"#7799f8", theme},
      {"7799F8", theme},
      {" \t7799f8\n", theme},
      {"0x7799f8", theme},
      {"AF7799f8", theme},                  // an alpha byte has no effect
      {"#abc", {0, 10 / 255.0, 188 / 255.0, 1}},  // short forms are not expanded
      {"zzz", {0, 0, 0, 1}},
      {"", {0, 0, 0, 1}},
      {"ff00ffzz", {1, 0, 1, 1}},             // reading stops at the first non-digit
      {"123456789abcdef", {1, 1, 1, 1}},      // more than 32 bits saturates
  };
  for (const auto& c : cases) EXPECT_EQ(colorFromHexString(c.text), c.color) << '"' << c.text << '"';
  EXPECT_EQ(mainColor(), theme);
}

TEST(ImageExtensions, CropRegionOfAnAspectFilledImage) {
  const struct {
    const char* name;
    cv::Size image;
    cv::Rect2d crop;
    cv::Size2d view;
    std::optional<cv::Rect> region;
  } cases[] = {
      // 1080 x 1920 in 375 x 812: the image is relatively wider, k = 1920 / 812, the sides overflow by
      // (1080 - k * 375) / 2 = 96.65 px each, so the whole view is x from 96.65 to 983.35.
      {"wider image, whole view", {1080, 1920}, {0, 0, 375, 812}, {375, 812}, cv::Rect(96, 0, 888, 1920)},
      {"wider image, a box", {1080, 1920}, {100, 200, 50, 50}, {375, 812}, cv::Rect(333, 472, 119, 120)},
      // 1080 x 1920 in 400 x 600: the image is relatively taller, k = 2.7, top and bottom overflow by 150.
      {"taller image", {1080, 1920}, {0, 0, 400, 600}, {400, 600}, cv::Rect(0, 150, 1080, 1620)},
      {"box reaching past the image", {1000, 1000}, {900, -50, 200, 100}, {1000, 1000}, cv::Rect(900, 0, 100, 50)},
      {"box outside the image", {1000, 1000}, {2000, 0, 10, 10}, {1000, 1000}, std::nullopt},
      {"empty box", {1000, 1000}, {10, 10, 0, 5}, {1000, 1000}, std::nullopt},
      {"view without size", {1000, 1000}, {0, 0, 10, 10}, {0, 100}, std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(cropRegion(c.image, c.crop, c.view), c.region) << c.name;
}

TEST(ImageExtensions, CroppedResizedAndColourImages) {
  cv::Mat image(4, 6, CV_8UC3, cv::Scalar(0, 0, 0));
  image(cv::Rect(3, 0, 3, 4)).setTo(cv::Scalar(255, 255, 255));
  const auto right = cropped(image, {3, 0, 3, 4}, {6, 4});
  ASSERT_TRUE(right);
  EXPECT_EQ(right->size(), cv::Size(3, 4));
  EXPECT_EQ(cv::countNonZero(right->reshape(1) != 255), 0);
  EXPECT_FALSE(cropped(cv::Mat(), {0, 0, 1, 1}, {1, 1}));

  EXPECT_EQ(resized(image, {12, 8}).size(), cv::Size(12, 8));
  EXPECT_EQ(resized(image, {3, 2}).size(), cv::Size(3, 2));
  EXPECT_TRUE(resized(image, {0, 2}).empty());

  const cv::Mat pixel = imageWithColor(mainColor());
  ASSERT_EQ(pixel.size(), cv::Size(1, 1));
  EXPECT_EQ(pixel.at<cv::Vec4b>(0, 0), cv::Vec4b(248, 153, 119, 255));
}

}  // namespace
}  // namespace vantelle
