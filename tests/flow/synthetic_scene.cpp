#include "synthetic_scene.h"

#include <opencv2/imgproc.hpp>

namespace flowtest {

cv::Mat syntheticScene(cv::Size size, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat scene(size, CV_8UC3);
  rng.fill(scene, cv::RNG::UNIFORM, cv::Scalar::all(60), cv::Scalar::all(200));
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), 3.0);
  auto colour = [&] { return cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)); };
  const int shapes = size.area() / 4000;
  for (int i = 0; i < shapes; ++i) {
    const cv::Point p(rng.uniform(0, size.width), rng.uniform(0, size.height));
    switch (rng.uniform(0, 3)) {
      case 0:
        cv::rectangle(scene, cv::Rect(p, cv::Size(rng.uniform(8, 90), rng.uniform(8, 90))), colour(),
                      rng.uniform(0, 2) == 0 ? cv::FILLED : 2);
        break;
      case 1:
        cv::circle(scene, p, rng.uniform(4, 40), colour(), cv::FILLED, cv::LINE_AA);
        break;
      default:
        cv::line(scene, p, p + cv::Point(rng.uniform(-80, 80), rng.uniform(-80, 80)), colour(), 2,
                 cv::LINE_AA);
        break;
    }
  }
  return scene;
}

}  // namespace flowtest
