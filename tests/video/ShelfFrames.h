#pragma once

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/scene.h"

namespace Retail::test {

// The engine's working size.
inline const cv::Size kWorkingSize{180, 320};

// A generated shelf 1400 x 900 mm, built once per test run.
const shelfsim::Scene& smallShelf();

// An upright camera 500 mm in front of the shelf, centred at (x_mm, y_mm).
shelfsim::Pose shelfPose(double x_mm = 700, double y_mm = 450);

// The grey view of the shelf from pose, at the given size (focal length sqrt(width x height)).
cv::Mat shelfView(const shelfsim::Pose& pose, cv::Size size = kWorkingSize);

}  // namespace Retail::test
