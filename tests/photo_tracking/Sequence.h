#pragma once

#include <array>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/imgproc.hpp>

#include "../photo/ShelfShots.h"
#include "shelfsim/path.h"
#include "shelfsim/simulation.h"

namespace photo_tracking_test {

// The registration frame (at most 180 wide) from a working frame `width` pixels wide: bilinear
// resizing by f puts working pixel x at f (x + 0.5) - 0.5.
inline cv::Matx33d smallFromWorking(int width) {
  const double f = width > 180 ? static_cast<double>(static_cast<float>(180.0f / static_cast<float>(width))) : 1.0;
  return {f, 0, 0.5 * f - 0.5, 0, f, 0.5 * f - 0.5, 0, 0, 1};
}

// A camera moving over the shared test shelf, each frame rendered on first use, with ground
// truth. The frame rate is the photo series' sampling rate: the holder passes every fifth of 30.
class Sequence {
 public:
  // Frames along one glide from `start` to `end`; `size` is the working frame's.
  Sequence(const shelfsim::Pose& start, const shelfsim::Pose& end, int frames, shelfsim::Shake shake = {0.05, 0.3},
        cv::Size size = {360, 640})
      : small_from_working_(smallFromWorking(size.width)),
        sim_(photo_test::shelf(), {size.width, size.height, 6.0, 480.0 * size.width / 360.0},
             shelfsim::CameraPath(start, {shelfsim::Waypoint{end, (frames - 1) / 6.0, 0}}, shake, 5), frames, 5),
        rgb_(static_cast<size_t>(frames)) {}

  int size() const { return static_cast<int>(rgb_.size()); }

  // Frame i in the engine's channel order (red, green, blue), as the facade hands it to the tracker.
  const cv::Mat& rgb(int i) const {
    cv::Mat& rgb = rgb_.at(static_cast<size_t>(i));
    if (rgb.empty()) cv::cvtColor(sim_.render(sim_.frame(i)), rgb, cv::COLOR_BGR2RGB);
    return rgb;
  }

  // Frame i as the camera hands it over: bytes B, G, R, A.
  cv::Mat bgra(int i) const {
    cv::Mat bgra;
    cv::cvtColor(rgb(i), bgra, cv::COLOR_RGB2BGRA);
    return bgra;
  }

  // frame b from frame a in the registration frame (the working frame halved).
  cv::Matx33d smallBFromSmallA(int a, int b) const {
    return small_from_working_ * sim_.frameBFromFrameA(a, b) * small_from_working_.inv();
  }

  // frame b from frame a in working pixels.
  cv::Matx33d workingBFromWorkingA(int a, int b) const { return sim_.frameBFromFrameA(a, b); }

 private:
  cv::Matx33d small_from_working_;  // registration frame from working frame
  shelfsim::Simulation sim_;
  mutable std::vector<cv::Mat> rgb_;  // frames rendered so far
};

// `p` mapped by `H`.
inline cv::Point2d apply(const cv::Matx33d& H, cv::Point2d p) {
  const cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
  return {v[0] / v[2], v[1] / v[2]};
}

// The largest distance between the corners of a `size` image mapped by `H` and by `truth`.
inline double cornerError(const cv::Mat& H, const cv::Matx33d& truth, cv::Size2f size) {
  cv::Matx33d h;
  H.convertTo(cv::Mat(3, 3, CV_64F, h.val), CV_64F);
  double worst = 0;
  for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(size.width - 1, 0), cv::Point2d(size.width - 1, size.height - 1),
                              cv::Point2d(0, size.height - 1)}) {
    worst = std::max(worst, cv::norm(apply(h, c) - apply(truth, c)));
  }
  return worst;
}

// Percent of a `view` covered by the view's rectangle mapped by `frame_from_anchor`, exactly.
inline double trueOverlap(const cv::Matx33d& frame_from_anchor, cv::Size2f view) {
  std::vector<cv::Point2f> box;
  for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(view.width - 1, 0), cv::Point2d(view.width - 1, view.height - 1),
                              cv::Point2d(0, view.height - 1)}) {
    box.push_back(apply(frame_from_anchor, c));
  }
  const std::vector<cv::Point2f> frame = {{0, 0}, {view.width, 0}, {view.width, view.height}, {0, view.height}};
  std::vector<cv::Point2f> covered;
  const float area = cv::intersectConvexConvex(box, frame, covered);
  return 100.0 * area / (view.width * view.height);
}

// A frame with nothing to follow.
inline cv::Mat blank(cv::Size size = {360, 640}) { return cv::Mat(size, CV_8UC3, cv::Scalar(128, 128, 128)); }

}  // namespace photo_tracking_test
