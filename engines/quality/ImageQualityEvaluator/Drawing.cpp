#include "quality/ImageQualityEvaluator/Drawing.h"

#include <opencv2/imgproc.hpp>

#include "quality/ImageQualityEvaluator/ResultsList.h"

namespace ImageQuality {
namespace {

cv::Point toPixel(float x, float y, const cv::Mat& photo) {
  return {static_cast<int>(static_cast<float>(photo.cols) * x), static_cast<int>(static_cast<float>(photo.rows) * y)};
}

}  // namespace

void drawResults(cv::Mat& photo, const std::vector<float>& results) {
  const ResultsBlocks blocks = readResults(results);
  // Opaque, for callers that read the fourth byte as alpha.
  const cv::Scalar green(0, 255, 0, 255);
  const cv::Scalar red(255, 0, 0, 255);
  for (std::size_t i = 0; i < blocks.boxes.size(); i += kValuesPerEntry) {
    const float* box = &blocks.boxes[i];
    cv::rectangle(photo, toPixel(box[1], box[2], photo), toPixel(box[3], box[4], photo), green, 3, cv::LINE_8);
  }
  for (std::size_t i = 0; i < blocks.segments.size(); i += kValuesPerEntry) {
    const float* segment = &blocks.segments[i];
    cv::line(photo, toPixel(segment[1], segment[2], photo), toPixel(segment[3], segment[4], photo), red, 5, cv::LINE_8);
  }
}

}  // namespace ImageQuality
