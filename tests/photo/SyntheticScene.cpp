#include "SyntheticScene.h"

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace photo_test {

cv::Mat shelfScene(cv::Size size, uint64_t seed) {
  cv::RNG rng(seed);
  cv::Mat scene(size, CV_8UC3, cv::Scalar(200, 205, 210));
  const auto colour = [&rng] { return cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)); };
  const int shelf_height = 150;
  for (int top = 0; top < size.height; top += shelf_height) {
    // Products standing on the board, side by side with small gaps.
    for (int x = rng.uniform(0, 20); x < size.width;) {
      const int w = rng.uniform(30, 90);
      const int h = rng.uniform(60, shelf_height - 25);
      const cv::Rect box(x, top + shelf_height - 20 - h, w, h);
      cv::rectangle(scene, box, colour(), cv::FILLED);
      const cv::Rect label(box.x + w / 6, box.y + h / 4, w * 2 / 3, h / 3);
      cv::rectangle(scene, label, colour(), cv::FILLED);
      cv::circle(scene, {box.x + w / 2, box.y + h * 3 / 4}, std::max(3, w / 6), colour(), cv::FILLED, cv::LINE_AA);
      cv::putText(scene, std::to_string(rng.uniform(10, 99)), {label.x + 2, label.y + label.height - 3},
                  cv::FONT_HERSHEY_SIMPLEX, 0.4, colour(), 1, cv::LINE_AA);
      x += w + rng.uniform(2, 10);
    }
    // The shelf board with its price tags.
    cv::rectangle(scene, cv::Rect(0, top + shelf_height - 20, size.width, 20), cv::Scalar(90, 80, 70), cv::FILLED);
    for (int x = rng.uniform(0, 40); x < size.width; x += rng.uniform(60, 140)) {
      const cv::Rect tag(x, top + shelf_height - 18, 34, 16);
      cv::rectangle(scene, tag, cv::Scalar(255, 255, 255), cv::FILLED);
      cv::putText(scene, std::to_string(rng.uniform(100, 999)), {tag.x + 2, tag.y + 12}, cv::FONT_HERSHEY_PLAIN, 0.8,
                  cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
    }
  }
  cv::GaussianBlur(scene, scene, cv::Size(), 1.0);
  return scene;
}

cv::Mat viewOf(const cv::Mat& scene, const cv::Matx33d& scene_from_view, cv::Size size) {
  cv::Mat view;
  cv::warpPerspective(scene, view, cv::Mat(scene_from_view), size, cv::INTER_LINEAR | cv::WARP_INVERSE_MAP,
                      cv::BORDER_REFLECT);
  return view;
}

cv::Matx33d placeView(double x, double y, double degrees, double zoom) {
  const double a = degrees * CV_PI / 180;
  const double c = std::cos(a) / zoom;
  const double s = std::sin(a) / zoom;
  return {c, -s, x, s, c, y, 0, 0, 1};
}

cv::Matx33d translation(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

}  // namespace photo_test
