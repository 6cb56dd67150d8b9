#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "Utils/ImageUtils.h"
#include "Utils/ImageWatermark.h"

namespace vantelle {
namespace {

const cv::Scalar kGrey(100, 100, 100);

// How many rows from the top the 30 % band covers: rows where a text-free column was darkened.
int bandRows(const cv::Mat& marked, const cv::Mat& original) {
  int rows = 0;
  while (rows < marked.rows && marked.at<cv::Vec3b>(rows, marked.cols - 1) != original.at<cv::Vec3b>(rows, marked.cols - 1)) {
    ++rows;
  }
  return rows;
}

// The columns that carry white text.
cv::Rect textBounds(const cv::Mat& marked) {
  cv::Mat channels[3];
  cv::split(marked, channels);
  cv::Mat white = channels[0] > 200;
  return cv::boundingRect(white);
}

TEST(Watermark, DarkensABandAndWritesTheTextInIt) {
  const cv::Mat image(120, 240, CV_8UC3, kGrey);
  const auto marked = ImageUtils::addWatermark(image, "Store: Hillside");
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->size(), image.size());
  EXPECT_EQ(bandRows(*marked, image), 18 + 20) << "one line of 18 pixels and the margins";
  EXPECT_EQ(marked->at<cv::Vec3b>(5, 230), cv::Vec3b(70, 70, 70)) << "30 % black over grey";
  EXPECT_EQ(marked->at<cv::Vec3b>(60, 120), cv::Vec3b(100, 100, 100)) << "below the band";
  const cv::Rect text = textBounds(*marked);
  EXPECT_GE(text.x, 10);
  EXPECT_GE(text.y, 10);
  EXPECT_LE(text.y + text.height, 10 + 18);
  EXPECT_GT(text.width, 40);
}

TEST(Watermark, BreaksLinesWhereTheTextAllowsAndWordsOnlyWhenTheyMust) {
  using Lines = std::vector<std::string>;
  const struct {
    const char* text;
    Lines lines;
  } cases[] = {
      {"Store: Hillside Market, Aisle 7, Shelf 3, taken at noon",
       {"Store: Hillside", "Market, Aisle 7,", "Shelf 3, taken at", "noon"}},
      {"Supercalifragilisticexpialidocious", {"Supercalifragilisti", "cexpialidocious"}},  // a word alone too wide
      {"门店名称：山坡超市第七通道第三层货架", {"门店名称：山坡超", "市第七通道第三层", "货架"}},  // between ideographs
      {"ร้านค้าริมเขาทางเดินที่เจ็ดชั้นวางที่สาม 2024", {"ร้านค้าริมเขาทางเดิน", "ที่เจ็ดชั้นวางที่สาม", "2024"}},  // at words
      {"ဆိုင်အမည် တောင်ကုန်းဈေး", {"ဆိုင်အမည်", "တောင်ကုန်းဈေး"}},
      {"first line\nsecond", {"first line", "second"}},
      {"l WMWMWMWMWMWMWMWMWMWMWMWMWM", {"l", "WMWMWMWMW", "MWMWMWMWM", "WMWMWMWM"}},
  };
  for (const auto& c : cases) {
    const auto lines = watermarkLines(c.text, 120);
    ASSERT_TRUE(lines) << c.text;
    EXPECT_EQ(*lines, c.lines) << c.text;
  }
}

TEST(Watermark, DrawsEachLineWithinTheWidthLessTheMargins) {
  const cv::Mat image(200, 140, CV_8UC3, kGrey);
  const auto marked = ImageUtils::addWatermark(image, "Store: Hillside Market, Aisle 7, Shelf 3, taken at noon");
  ASSERT_TRUE(marked);
  EXPECT_EQ(bandRows(*marked, image), 20 + 4 * 18) << "the four lines of the 120-pixel layout";
  const cv::Rect text = textBounds(*marked);
  EXPECT_GE(text.x, 10);
  EXPECT_LE(text.x + text.width, 140 - 10 + 1);  // anti-aliasing may touch one more column
}

TEST(Watermark, KeepsTransparencyAndRefusesWhatItCannotDraw) {
  const cv::Mat clear(60, 120, CV_8UC4, cv::Scalar(0, 0, 0, 0));
  const auto marked = ImageUtils::addWatermark(clear, "");
  ASSERT_TRUE(marked);
  EXPECT_EQ(marked->type(), CV_8UC4);
  EXPECT_EQ(marked->at<cv::Vec4b>(19, 60), cv::Vec4b(0, 0, 0, 76)) << "an empty text leaves a band of the margins";
  EXPECT_EQ(marked->at<cv::Vec4b>(20, 60), cv::Vec4b(0, 0, 0, 0));

  EXPECT_FALSE(ImageUtils::addWatermark(cv::Mat(), "x"));
  EXPECT_FALSE(ImageUtils::addWatermark(cv::Mat(10, 10, CV_16UC3), "x"));
  EXPECT_FALSE(ImageUtils::addWatermark(cv::Mat(10, 10, CV_8UC3), "\xff\xfe"));
}

}  // namespace
}  // namespace vantelle
