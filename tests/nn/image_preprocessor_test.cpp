#include "nn/image_preprocessor.h"

#include <gtest/gtest.h>

#include "nn/tensor.h"

namespace {

using nn::ImagePreprocessor;
using nn::PixelFormat;

float at(const cv::Mat& tensor, int c, int y, int x) {
  const int index[] = {0, c, y, x};
  return tensor.at<float>(index);
}

// A 4 x 2 RGBA image: pixel (x, y) holds R = 10 x, G = 10 y, B = 200, fourth byte 99.
cv::Mat rgbaImage() {
  cv::Mat image(2, 4, CV_8UC4);
  for (int y = 0; y < 2; ++y) {
    for (int x = 0; x < 4; ++x) image.at<cv::Vec4b>(y, x) = cv::Vec4b(10 * x, 10 * y, 200, 99);
  }
  return image;
}

TEST(ImagePreprocessor, WritesNormalisedChannelPlanes) {
  ImagePreprocessor rgb({PixelFormat::RGBA, PixelFormat::RGB, 0.0f, 1.0f / 255});
  cv::Mat tensor = nn::makeTensor({1, 3, 2, 4});
  ASSERT_TRUE(rgb.convert(rgbaImage(), tensor).ok());
  EXPECT_FLOAT_EQ(at(tensor, 0, 1, 3), 30.0f / 255);
  EXPECT_FLOAT_EQ(at(tensor, 1, 1, 3), 10.0f / 255);
  EXPECT_FLOAT_EQ(at(tensor, 2, 0, 0), 200.0f / 255);

  ImagePreprocessor bgr({PixelFormat::RGBA, PixelFormat::BGR, 100.0f, 0.5f});
  ASSERT_TRUE(bgr.convert(rgbaImage(), tensor).ok());
  EXPECT_FLOAT_EQ(at(tensor, 0, 0, 0), 50.0f);    // (200 - 100) / 2
  EXPECT_FLOAT_EQ(at(tensor, 2, 1, 3), -35.0f);   // (30 - 100) / 2

  ImagePreprocessor gray({PixelFormat::GRAY, PixelFormat::GRAY, 0.0f, 1.0f});
  cv::Mat grayTensor = nn::makeTensor({1, 1, 2, 2});
  ASSERT_TRUE(gray.convert(cv::Mat(2, 2, CV_8UC1, cv::Scalar(17)), grayTensor).ok());
  EXPECT_FLOAT_EQ(at(grayTensor, 0, 1, 1), 17.0f);
}

TEST(ImagePreprocessor, SamplesThroughTheMatrixWithZerosOutside) {
  // Tensor pixel (x, y) reads image pixel (x / 2, y / 2 - 1): the image doubled, two rows down.
  ImagePreprocessor rgb({PixelFormat::RGBA, PixelFormat::RGB, 0.0f, 1.0f});
  rgb.setMatrix(cv::Matx33f(0.5f, 0, 0, 0, 0.5f, -1.0f, 0, 0, 1));
  cv::Mat tensor = nn::makeTensor({1, 3, 8, 8});
  ASSERT_TRUE(rgb.convert(rgbaImage(), tensor).ok());
  EXPECT_FLOAT_EQ(at(tensor, 2, 0, 0), 0.0f);     // above the image: zero fill
  EXPECT_FLOAT_EQ(at(tensor, 2, 1, 0), 100.0f);   // half a row above: half zero
  EXPECT_FLOAT_EQ(at(tensor, 2, 2, 0), 200.0f);   // first image row
  EXPECT_FLOAT_EQ(at(tensor, 0, 2, 2), 10.0f);    // image x = 1
  EXPECT_FLOAT_EQ(at(tensor, 0, 2, 3), 15.0f);    // halfway between x = 1 and 2
  EXPECT_FLOAT_EQ(at(tensor, 1, 4, 0), 10.0f);    // image y = 1
  EXPECT_FLOAT_EQ(at(tensor, 2, 6, 0), 0.0f);     // below the image
}

TEST(ImagePreprocessor, RefusesImagesAndTensorsOfAnotherLayout) {
  ImagePreprocessor rgb({PixelFormat::RGBA, PixelFormat::RGB, 0.0f, 1.0f});
  cv::Mat tensor = nn::makeTensor({1, 3, 2, 4});
  cv::Mat oneChannel = nn::makeTensor({1, 1, 2, 4});
  EXPECT_EQ(rgb.convert(cv::Mat(), tensor).error(), "image must be 8-bit with 4 channels");
  EXPECT_EQ(rgb.convert(cv::Mat(2, 4, CV_8UC3), tensor).error(), "image must be 8-bit with 4 channels");
  EXPECT_EQ(rgb.convert(rgbaImage(), oneChannel).error(), "tensor must be float32 1 x 3 x H x W");
}

}  // namespace
