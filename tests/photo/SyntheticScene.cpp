#include "SyntheticScene.h"

#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

namespace photo_test {

cv::Mat shelfScene(cv::Size size, uint64_t seed) {
  cv::RNG rng(seed);
  // Soft mottling everywhere, so that no region is featureless.
  cv::Mat coarse(size.height / 8 + 1, size.width / 8 + 1, CV_8UC3);
  rng.fill(coarse, cv::RNG::UNIFORM, 60, 200);
  cv::Mat scene;
  cv::resize(coarse, scene, size, 0, 0, cv::INTER_CUBIC);
  const auto colour = [&rng] { return cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)); };
  const int shelf_height = 110;
  for (int top = 0; top < size.height; top += shelf_height) {
    // Products standing on the board, side by side with small gaps.
    for (int x = rng.uniform(0, 10); x < size.width;) {
      const int w = rng.uniform(18, 50);
      const int h = rng.uniform(45, shelf_height - 20);
      const cv::Rect box(x, top + shelf_height - 16 - h, w, h);
      cv::rectangle(scene, box, colour(), cv::FILLED);
      cv::rectangle(scene, cv::Rect(box.x + 2, box.y + h / 5, w - 4, h / 3), colour(), cv::FILLED);
      cv::circle(scene, {box.x + w / 2, box.y + h * 3 / 4}, std::max(2, w / 5), colour(), cv::FILLED, cv::LINE_AA);
      cv::line(scene, {box.x, box.y + h / 8}, {box.x + w - 1, box.y + h / 6}, colour(), 2, cv::LINE_AA);
      cv::putText(scene, std::to_string(rng.uniform(10, 99)), {box.x + 3, box.y + h / 5 + h / 3 - 3},
                  cv::FONT_HERSHEY_SIMPLEX, 0.35, colour(), 1, cv::LINE_AA);
      x += w + rng.uniform(1, 6);
    }
    // The shelf board with its price tags.
    cv::rectangle(scene, cv::Rect(0, top + shelf_height - 16, size.width, 16), cv::Scalar(90, 80, 70), cv::FILLED);
    for (int x = rng.uniform(0, 30); x < size.width; x += rng.uniform(45, 100)) {
      const cv::Rect tag(x, top + shelf_height - 15, 30, 13);
      cv::rectangle(scene, tag, cv::Scalar(255, 255, 255), cv::FILLED);
      cv::putText(scene, std::to_string(rng.uniform(100, 999)), {tag.x + 2, tag.y + 10}, cv::FONT_HERSHEY_PLAIN, 0.7,
                  cv::Scalar(0, 0, 0), 1, cv::LINE_AA);
    }
  }
  cv::GaussianBlur(scene, scene, cv::Size(), 0.8);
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
