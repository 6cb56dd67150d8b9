#include "flow/src/cvml/image_tensor.h"

#include <opencv2/imgproc.hpp>

namespace cvml {

cv::Mat rgbPlanes(const cv::Mat& bgr) {
  cv::Mat rgb;
  cv::cvtColor(bgr, rgb, cv::COLOR_BGR2RGB);
  rgb.convertTo(rgb, CV_32FC3, 1.0f / 255.0f);
  const int shape[] = {1, 3, rgb.rows, rgb.cols};
  cv::Mat tensor(4, shape, CV_32F);
  std::vector<cv::Mat> planes;
  for (int c = 0; c < 3; ++c) planes.emplace_back(rgb.rows, rgb.cols, CV_32F, tensor.ptr<float>(0, c));
  cv::split(rgb, planes);  // writes into the tensor: the planes have its size and type
  return tensor;
}

}  // namespace cvml
