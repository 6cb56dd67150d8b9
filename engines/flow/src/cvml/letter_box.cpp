#include "flow/src/cvml/letter_box.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>

namespace cvml {

void letter_box(std::vector<float>& ratio, std::vector<float>& pad, cv::Mat& image, cv::Size& size,
                int border_value, bool stretch, bool scale_up) {
  CV_Assert(!image.empty());
  const float rows = static_cast<float>(image.rows);
  const float cols = static_cast<float>(image.cols);
  const float height = static_cast<float>(size.height);
  const float width = static_cast<float>(size.width);

  float r = std::min(height / rows, width / cols);
  if (!scale_up && r > 1.0f) r = 1.0f;
  // Halves away from zero: cvRound would round 240.5 to even.
  int new_width = static_cast<int>(std::lround(r * cols));
  int new_height = static_cast<int>(std::lround(r * rows));
  pad = {width - static_cast<float>(new_width), height - static_cast<float>(new_height)};
  if (stretch) {
    pad = {0.0f, 0.0f};
    new_width = size.width;
    new_height = size.height;
    r = std::min(height / rows, width / cols);
  }
  if (new_width != image.cols || new_height != image.rows) {
    cv::resize(image, image, cv::Size(new_width, new_height), 0.0, 0.0, cv::INTER_LINEAR);
  }
  const double dw = pad[0] / 2.0f;
  const double dh = pad[1] / 2.0f;
  const int top = static_cast<int>(std::lround(dh - 0.1));
  const int bottom = static_cast<int>(std::lround(dh + 0.1));
  const int left = static_cast<int>(std::lround(dw - 0.1));
  const int right = static_cast<int>(std::lround(dw + 0.1));
  cv::Mat bordered;
  cv::copyMakeBorder(image, bordered, top, bottom, left, right, cv::BORDER_CONSTANT,
                     cv::Scalar(border_value, border_value, border_value, 0));
  image = bordered;
  ratio = {r, r};
}

}  // namespace cvml
