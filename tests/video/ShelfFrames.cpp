#include "ShelfFrames.h"

#include <opencv2/imgproc.hpp>

namespace Retail::test {

const shelfsim::Scene& smallShelf() {
  static const shelfsim::Scene scene = shelfsim::Scene::shelf(11, {1400.0, 900.0, 1.5});
  return scene;
}

shelfsim::Pose shelfPose(double x_mm, double y_mm) { return {x_mm, y_mm, 500.0, 0.0, 0.0, 0.0}; }

cv::Mat shelfView(const shelfsim::Pose& pose, cv::Size size) {
  const shelfsim::CameraSpec camera{size.width, size.height, 30.0, 0.0};
  cv::Mat grey;
  cv::cvtColor(smallShelf().render(shelfsim::frameFromScene(camera, pose), size), grey,
               cv::COLOR_BGR2GRAY);
  return grey;
}

}  // namespace Retail::test
