#include "flow/src/stitch/frame.h"

namespace lindqor {

Frame Frame::clone() const {
  Frame copy;
  copy.timestamp = timestamp;
  copy.width = width;
  copy.height = height;
  copy.index = index;
  copy.orientation = orientation;
  copy.localPath = localPath;
  copy.compressedPath = compressedPath;
  copy.smallImage = smallImage;
  copy.trackPoints = trackPoints;
  copy.scene = scene;
  return copy;
}

cv::Size uprightSize(const Frame& frame) {
  return frame.orientation == 90 ? cv::Size(frame.height, frame.width) : cv::Size(frame.width, frame.height);
}

std::vector<cv::Point2f> uprightCorners(const Frame& frame) {
  const cv::Size size = uprightSize(frame);
  const auto w = static_cast<float>(size.width);
  const auto h = static_cast<float>(size.height);
  return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

}  // namespace lindqor
