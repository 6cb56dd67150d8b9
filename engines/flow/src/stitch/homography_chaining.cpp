#include "homography_chaining.h"

#include <algorithm>
#include <cstddef>

#include "corner_projection.h"
#include "homography_validation.h"

namespace lindqor {
namespace {

cv::Mat identity() { return cv::Mat::eye(3, 3, CV_32F); }

}  // namespace

int remapToFirstAnchor(std::vector<cv::Mat>& homographies,
                       const std::vector<cv::Point2f>& corners) {
  constexpr float kMinChainedAreaRatio = 0.05f;
  const std::size_t n = homographies.size();
  if (n == 0) return 0;
  std::vector<cv::Mat> ref_from_kf(n);
  ref_from_kf[0] = identity();
  for (std::size_t i = 1; i < n; ++i) {
    if (!isFloatHomography(homographies[i])) return static_cast<int>(i);
    cv::Mat product = ref_from_kf[i - 1] * homographies[i];
    if (!isValidHomography(product, corners, kMinChainedAreaRatio)) return static_cast<int>(i);
    ref_from_kf[i] = std::move(product);
  }
  homographies = std::move(ref_from_kf);
  return static_cast<int>(n);
}

int remapByGroups(std::vector<cv::Mat>& homographies, const std::vector<cv::Point2f>& /*corners*/,
                  int groupSize) {
  if (groupSize < 1 || !isFloatHomographyList(homographies)) return -1;
  const std::size_t n = homographies.size();
  const auto size = static_cast<std::size_t>(groupSize);
  std::vector<cv::Mat> ref_from_kf(n);
  for (std::size_t begin = 0; begin < n; begin += size) {
    const std::size_t end = std::min(begin + size, n);
    // Each group is first chained onto its own first keyframe ...
    ref_from_kf[begin] = identity();
    for (std::size_t j = begin + 1; j < end; ++j)
      ref_from_kf[j] = ref_from_kf[j - 1] * homographies[j];
    if (begin == 0) continue;
    // ... then carried into keyframe 0 through the previous group's last entry.
    const cv::Mat ref_from_group = ref_from_kf[begin - 1] * homographies[begin];
    for (std::size_t j = begin; j < end; ++j) ref_from_kf[j] = ref_from_group * ref_from_kf[j];
  }
  homographies = std::move(ref_from_kf);
  return 0;
}

int remapToMidAnchor(std::vector<cv::Mat>& homographies) {
  if (!isFloatHomographyList(homographies)) return -1;
  const std::size_t n = homographies.size();
  const std::size_t mid = n / 2;
  std::vector<cv::Mat> mid_from_kf(n);
  mid_from_kf[mid] = identity();
  for (std::size_t i = mid + 1; i < n; ++i) mid_from_kf[i] = mid_from_kf[i - 1] * homographies[i];
  for (std::size_t i = mid; i-- > 0;) {
    cv::Mat next_from_kf;  // keyframe i in the frame of keyframe i + 1
    if (cv::invert(homographies[i + 1], next_from_kf, cv::DECOMP_LU) == 0) return -1;
    mid_from_kf[i] = mid_from_kf[i + 1] * next_from_kf;
  }
  homographies = std::move(mid_from_kf);
  return 0;
}

}  // namespace lindqor
