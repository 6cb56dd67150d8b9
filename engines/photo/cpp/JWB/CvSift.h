#pragma once

#include <cstdint>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

namespace IMS::JWB {

// Registers two gray images by feature matching. One process-wide instance, because the detectors
// and matcher are costly to build; it reuses its lists, so calls must not overlap.
class CvSift {
 public:
  // The instance, created on first use and never destroyed.
  static CvSift* getInstance();

  // The transform mapping `src` pixels onto `dst` pixels (3x3 CV_32F), or empty when 3 or fewer
  // matches pass the ratio test or no fit exists. On a fit, `mask` gets one byte per match (1 =
  // inlier), `*count` the number of correspondence values (4 per inlier) and, when there are any,
  // `*pixelCor` a new array (array delete, owned by the caller) of truncated src x, y, dst x, y.
  // Otherwise `mask`, `*pixelCor` and `*count` are not written. Null `pixelCor` or `count` are skipped.
  // `useSift` false switches to upright AKAZE features.
  cv::Mat project(const cv::Mat& src, const cv::Mat& dst, bool useSift, cv::Mat& mask, int** pixelCor, int* count);

  // The positions the last `project` matched, index for index (src, dst), and the keypoints it
  // found in its src.
  const std::vector<cv::Point2f>& matchedSrc() const { return t_src; }
  const std::vector<cv::Point2f>& matchedDst() const { return t_dst; }
  const std::vector<cv::KeyPoint>& srcKeypoints() const { return m_src_keypoints; }

  // Starts a stopwatch.
  void setStartTimer();

  // Whole milliseconds since the stopwatch started, and restarts it.
  int checkUseTimeMs();

 private:
  CvSift();

  cv::Ptr<cv::DescriptorMatcher> m_matcher;         // brute force, L2, no cross check
  cv::Ptr<cv::SIFT> m_sift;                         // OpenCV's defaults
  cv::Ptr<cv::AKAZE> m_akaze;                       // upright MLDB, 128 bits
  std::vector<cv::KeyPoint> m_src_keypoints;        // of the last `src`
  std::vector<cv::KeyPoint> m_dst_keypoints;        // of the last `dst`
  cv::Mat m_src_descriptors;                        // of m_src_keypoints
  cv::Mat m_dst_descriptors;                        // of m_dst_keypoints
  std::vector<std::vector<cv::DMatch>> m_knn_matches;  // two candidates per dst keypoint
  std::vector<cv::DMatch> m_good_matches;           // best candidates that pass the ratio test
  std::vector<cv::Point2f> t_src;                   // matched positions in `src`, index for index with t_dst
  std::vector<cv::Point2f> t_dst;                   // matched positions in `dst`
  int64_t m_start_tick = 0;                         // tick count of the stopwatch start
};

}  // namespace IMS::JWB
