#pragma once
#include <opencv2/core.hpp>

#include "shelfsim/camera.h"

namespace shelfsim {

// The phone's attitude for a pose: reference_from_device (v_ref = R * v_dev), with the
// device frame portrait (x right, y to the top edge, z out of the screen) and the reference
// frame x from the shelf towards the user, y along the shelf to the right, z up. Built as
// yaw about the vertical, then pitch about the device x axis, then roll about its z axis,
// so yaw = atan2(m23, m13), pitch = -asin(m33), roll = atan2(m31, m32).
cv::Matx33d attitudeFromPose(const Pose& pose);

// Rotation taking scene axes (x right, y down, z into the shelf) to reference axes.
cv::Matx33d referenceFromScene();

// Rotation taking device axes to OpenCV camera axes of the back camera (x right, y down,
// z along the view).
cv::Matx33d cameraFromDevice();

}  // namespace shelfsim
