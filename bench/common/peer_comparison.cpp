#include "peer_comparison.h"

#include <algorithm>

#include <opencv2/calib3d.hpp>
#include <opencv2/stitching/detail/warpers.hpp>

namespace bench {

double median(std::vector<double> values) {
  if (values.empty()) return 0;
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

std::pair<double, double> cornerErrors(const std::vector<std::vector<cv::Point2f>>& estimated,
                                       const std::vector<std::vector<cv::Point2f>>& truth) {
  std::vector<cv::Point2f> from, to;
  for (size_t i = 0; i < estimated.size(); ++i) {
    from.insert(from.end(), estimated[i].begin(), estimated[i].end());
    to.insert(to.end(), truth[i].begin(), truth[i].end());
  }
  std::vector<cv::Point2f> aligned;
  cv::perspectiveTransform(from, aligned, cv::findHomography(from, to, 0));
  std::vector<double> errors;
  for (size_t i = 0; i < aligned.size(); ++i) errors.push_back(cv::norm(aligned[i] - to[i]));
  const double largest = *std::max_element(errors.begin(), errors.end());
  return {median(std::move(errors)), largest};
}

std::vector<std::vector<cv::Point2f>> peerPlacedCorners(const cv::Stitcher& stitcher,
                                                        const std::vector<cv::Point2f>& corners,
                                                        std::vector<int>& used) {
  used = stitcher.component();
  const std::vector<cv::detail::CameraParams> cameras = stitcher.cameras();
  // SCANS places each image by an affine camera; the affine warper maps points the same way.
  cv::detail::AffineWarper warper(1.0f);
  std::vector<std::vector<cv::Point2f>> placed;
  for (size_t j = 0; j < used.size(); ++j) {
    cv::Mat K;
    cameras[j].K().convertTo(K, CV_32F);
    std::vector<cv::Point2f>& image = placed.emplace_back();
    for (const cv::Point2f& c : corners) image.push_back(warper.warpPoint(c, K, cameras[j].R));
  }
  return placed;
}

}  // namespace bench
