#pragma once

#include <array>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace IMS {

// One shot of a panorama: its image, where it lies in the first shot's pixels and how it was
// registered against the shot before it.
struct PanoFrame {
  // Deep copies of the image (8-bit, 3 channels, or empty), of the mask (a 1 x 1 zero image when it
  // is empty) and of both homographies as 3x3 32-bit floats; `pixelCor` holds `count` values.
  PanoFrame(const cv::Mat& img, const cv::Mat& global, const cv::Mat& relative, const cv::Mat& mask,
            int index, std::unique_ptr<int[]> pixelCor, int count, std::string name);

  // The image corners `m_box_corners` projected through the 3x3 homography `M`.
  void calBoxPoints(const cv::Mat& M, std::vector<cv::Point2f>& out) const;

  // calBoxPoints truncated toward zero.
  void calBoxIntPoints(const cv::Mat& M, std::vector<cv::Point>& out) const;

  // "[" + the nine values of the global homography, row by row, as "%g", separated by "," + "]".
  // The name is historical: the text has always shown the global homography.
  std::string getRelativeHomoString() const;

  cv::Mat m_shot_img;                        // the shot's working image, 8-bit, 3 channels (at most 360 wide)
  cv::Mat m_global_homo;                     // first_from_shot, 3x3 CV_32F, working resolution
  cv::Mat m_relative_homo;                   // previous_from_shot in the 180-wide registration frame, 3x3 CV_32F
  cv::Mat m_mask;                            // the registration's inlier mask; 1 x 1 zero when none was given
  int m_index;                               // frame index given with the shot
  std::string m_name;                        // name given with the shot (its UUID in the stitching information)
  std::unique_ptr<int[]> m_pixel_cor;        // 4 values per inlier: shot x, y, previous shot x, y; may be null
  int m_pixel_cor_len;                       // number of values in m_pixel_cor
  std::array<cv::Point2f, 4> m_box_corners;  // (0,0), (cols-1,0), (cols-1,rows-1), (0,rows-1)
};

}  // namespace IMS
