#include "shelf_keyframes.h"

#include "shelfsim/camera.h"
#include "shelfsim/scene.h"

namespace flowtest {

const KeyframePair& shelfKeyframes() {
  static const KeyframePair pair = [] {
    const shelfsim::Scene scene = shelfsim::Scene::shelf(23, {1400.0, 1500.0, 1.0});
    const shelfsim::CameraSpec camera;  // 720 x 1280, focal 960 px
    // At 1 m a view spans 750 mm of shelf: moving 375 mm leaves half of it in common.
    const shelfsim::Pose first{.x_mm = 500, .y_mm = 750, .distance_mm = 1000};
    const shelfsim::Pose second{.x_mm = 875, .y_mm = 760, .distance_mm = 1000, .yaw = -0.03, .roll = 0.01};
    const cv::Matx33d first_from_scene = shelfsim::frameFromScene(camera, first);
    const cv::Matx33d second_from_scene = shelfsim::frameFromScene(camera, second);
    const cv::Size size(camera.width, camera.height);
    return KeyframePair{scene.render(first_from_scene, size), scene.render(second_from_scene, size),
                        shelfsim::frameBFromFrameA(second_from_scene, first_from_scene)};
  }();
  return pair;
}

}  // namespace flowtest
