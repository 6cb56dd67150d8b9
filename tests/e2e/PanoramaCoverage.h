#pragma once

#include <filesystem>
#include <string>

#include <opencv2/core.hpp>

#include "shelfsim/scene.h"

namespace vantelle::e2e {

// What a recording's truth.json says a panorama of it should show.
struct SweptTruth {
  shelfsim::Scene scene;  // the generated shelf the recording was rendered from
  double left_mm = 0;     // scene x range that the frames' views swept, together
  double right_mm = 0;
  double top_mm = 0;      // scene y range that every frame's view shows
  double bottom_mm = 0;
};

// Reads the scene and the swept range of a shelfsim recording (a generated shelf); throws
// std::runtime_error naming what is missing.
SweptTruth sweptTruth(const std::filesystem::path& recording);

// How much of the swept width a panorama shows, found by registering it (ORB, RANSAC homography) onto
// a render of the scene: the share of the swept width, in 30 mm columns, where the registered panorama
// shows at least half the swept height and correlates with the render within a few millimetres of its
// place, better than anywhere else within 30 mm.
struct Coverage {
  double fraction = 0;  // 0 to 1
  int inliers = 0;
  std::string columns;  // one character per column: '#' covered, '.' not (for messages)
};
Coverage panoramaCoverage(const cv::Mat& panorama, const SweptTruth& truth);

}  // namespace vantelle::e2e
