/*
 * Finds features in two images, pairs them by descriptor distance and fits one transform that
 * carries src pixels onto dst pixels. Both images pass through the same sorted detection, so equal
 * features yield the same match order and the fit sees the same input. The keypoints, matches and
 * matched positions stay in the shared instance after a call, and the next call overwrites them.
 * An unrelated stopwatch keeps its own tick count.
 */
#include "photo/cpp/JWB/CvSift.h"

#include <algorithm>
#include <numeric>
#include <tuple>

#include "photo/cpp/JWB/TransformFit.h"

namespace IMS::JWB {

namespace {

// Keypoints and descriptors of `image` in a fixed order: detectors gather keypoints from their
// worker threads in whatever order those finish, and the matches, and so the random samples of the
// fit, follow that order. The order is the detector's own when it drops duplicates (x, then y), so a
// run that was already in order keeps its samples.
void detectInOrder(cv::Feature2D& detector, const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                   cv::Mat& descriptors) {
  std::vector<cv::KeyPoint> found;
  cv::Mat described;
  detector.detectAndCompute(image, cv::noArray(), found, described);
  std::vector<int> order(found.size());
  std::iota(order.begin(), order.end(), 0);
  const auto key = [&found](int i) {
    const cv::KeyPoint& k = found[static_cast<size_t>(i)];
    // The index comes last, so keypoints equal in every other field still have one defined order.
    return std::make_tuple(k.pt.x, k.pt.y, k.size, k.angle, k.response, k.octave, k.class_id, i);
  };
  std::sort(order.begin(), order.end(), [&key](int a, int b) { return key(a) < key(b); });
  keypoints.clear();
  // Also runs when nothing was found, which leaves an empty matrix instead of the previous image's
  // descriptors.
  descriptors.create(described.rows, described.cols, described.type());
  for (size_t row = 0; row < order.size(); ++row) {
    keypoints.push_back(found[static_cast<size_t>(order[row])]);
    described.row(order[row]).copyTo(descriptors.row(static_cast<int>(row)));
  }
}

}  // namespace

CvSift* CvSift::getInstance() {
  static CvSift* const instance = new CvSift();
  return instance;
}

CvSift::CvSift()
    : m_matcher(cv::BFMatcher::create(cv::NORM_L2, false)),
      m_sift(cv::SIFT::create()),
      m_akaze(cv::AKAZE::create(cv::AKAZE::DESCRIPTOR_MLDB_UPRIGHT, 128, 3, 0.001f, 4, 2, cv::KAZE::DIFF_PM_G2)) {}

cv::Mat CvSift::project(const cv::Mat& src, const cv::Mat& dst, bool useSift, cv::Mat& mask, int** pixelCor,
                        int* count) {
  // Cleared before the empty-image return, so the accessors never show an earlier pair's matches
  // after it.
  m_src_keypoints.clear();
  m_dst_keypoints.clear();
  m_knn_matches.clear();
  m_good_matches.clear();
  t_src.clear();
  t_dst.clear();
  if (src.empty() || dst.empty()) return cv::Mat();

  cv::Feature2D& detector = useSift ? static_cast<cv::Feature2D&>(*m_sift) : *m_akaze;
  detectInOrder(detector, src, m_src_keypoints, m_src_descriptors);
  detectInOrder(detector, dst, m_dst_keypoints, m_dst_descriptors);
  if (!m_src_descriptors.empty() && !m_dst_descriptors.empty()) {
    // dst is the query side and src the train side, so queryIdx below indexes dst keypoints.
    // Several dst keypoints may pick the same src keypoint.
    m_matcher->knnMatch(m_dst_descriptors, m_src_descriptors, m_knn_matches, 2);
  }
  for (const std::vector<cv::DMatch>& candidates : m_knn_matches) {
    // Distances 60 and 100 pass (60 < 75), while 80 and 100 are dropped as ambiguous. With a
    // single src keypoint there is no second candidate, so nothing passes.
    if (candidates.size() == 2 && candidates[0].distance < 0.75f * candidates[1].distance) {
      m_good_matches.push_back(candidates[0]);
    }
  }
  for (const cv::DMatch& match : m_good_matches) {
    t_dst.push_back(m_dst_keypoints[static_cast<size_t>(match.queryIdx)].pt);
    t_src.push_back(m_src_keypoints[static_cast<size_t>(match.trainIdx)].pt);
  }

  const TransformFit fit = fitAffineOrHomography(t_src, t_dst);
  if (fit.dst_from_src.empty()) return cv::Mat();
  mask = fit.inliers.clone();
  const std::vector<int> correspondences = inlierCorrespondences(fit.inliers, t_src, t_dst);
  if (count) *count = static_cast<int>(correspondences.size());
  if (pixelCor && !correspondences.empty()) {
    *pixelCor = new int[correspondences.size()];
    std::copy(correspondences.begin(), correspondences.end(), *pixelCor);
  }
  cv::Mat dst_from_src;
  fit.dst_from_src.convertTo(dst_from_src, CV_32F);
  return dst_from_src;
}

void CvSift::setStartTimer() { m_start_tick = cv::getTickCount(); }

int CvSift::checkUseTimeMs() {
  const int64_t now = cv::getTickCount();
  const int elapsed_ms = static_cast<int>(static_cast<double>(now - m_start_tick) * 1000 / cv::getTickFrequency());
  // Restarts from the reading taken above, so the fraction cut off is not carried over: 2.9 ms
  // reports 2.
  m_start_tick = now;
  return elapsed_ms;
}

}  // namespace IMS::JWB
