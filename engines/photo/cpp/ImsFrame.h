#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace IMS {

// One camera frame as the tracker keeps it: the working image, its gray copy at most 180 pixels
// wide with strong corners, and where the anchor (the last shot) lies in it. All registration
// geometry lives in that 180-wide frame.
class ImsFrame {
 public:
  // Copies `frame` (8-bit, 3 channels, red, green, blue) and finds its corners; m_homo is the identity.
  ImsFrame(const cv::Mat& frame, int index, std::string name);

  // Registers this frame against `prev`: its corners followed into `prev` by optical flow and a
  // least-median homography that must pass the strict test; failing that, and only when `strict` is
  // false, a feature registration that must pass the loose test. On success m_homo becomes
  // this_from_anchor = this_from_prev * prev.m_homo; on failure it is unchanged.
  bool map(const ImsFrame& prev, bool strict);

  // Whether the 3x3 CV_32F homography `H` is close enough to a plain shift to trust: no mirrored
  // axis, diagonal scales within [0.85, 1.15] and shear |H01| <= 0.15 (loose: 0.7, 1.3, 0.3).
  static bool isFeasible(const cv::Mat& H, bool strict);

  // Length of the translation part of m_homo.
  float offset() const;

  // m_homo = `H` (3x3, any real type) as 32-bit floats.
  void setHomo(const cv::Mat& H);

  cv::Mat m_full_img;                  // the working frame (at most 360 wide)
  int m_index;                         // frame index given at creation
  std::string m_name;                  // name given at creation
  cv::Mat m_gray;                      // the frame at most 180 wide, gray, its first byte weighted as blue
  std::vector<cv::Point2f> m_corners;  // strong corners of m_gray, at most 350
  cv::Mat m_homo;                      // this_from_anchor, 3x3 CV_32F, 180-wide frame
};

}  // namespace IMS
