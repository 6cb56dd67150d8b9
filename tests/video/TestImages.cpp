#include "TestImages.h"

#include <opencv2/imgproc.hpp>

namespace Retail::test {

cv::Mat texturedImage(cv::Size size, std::uint64_t seed, int shapes) {
  cv::RNG rng(seed);
  cv::Mat image(size, CV_8UC1, cv::Scalar(128));
  for (int i = 0; i < shapes; ++i) {
    const cv::Point corner(rng.uniform(-10, size.width), rng.uniform(-10, size.height));
    const cv::Scalar grey(rng.uniform(0, 256));
    if (rng.uniform(0, 3) == 0) {
      cv::circle(image, corner, rng.uniform(2, 12), grey, cv::FILLED);
    } else {
      const cv::Size extent(rng.uniform(3, 30), rng.uniform(3, 30));
      cv::rectangle(image, cv::Rect(corner, extent), grey, cv::FILLED);
    }
  }
  return image;
}

}  // namespace Retail::test
