#include "photo/cpp/JWB/TransformFit.h"

#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>

namespace IMS::JWB {

namespace {

// The distances of the `src` points mapped by `dst_from_src` to their `dst` partners; none for an
// empty transform.
std::vector<double> transferDistances(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                                      const std::vector<cv::Point2f>& dst) {
  CV_Assert(src.size() == dst.size());
  std::vector<double> distances;
  if (dst_from_src.empty() || src.empty()) return distances;
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(src, mapped, dst_from_src);
  distances.reserve(mapped.size());
  for (size_t i = 0; i < mapped.size(); ++i) distances.push_back(cv::norm(mapped[i] - dst[i]));
  return distances;
}

}  // namespace

double meanTransferError(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                         const std::vector<cv::Point2f>& dst) {
  if (dst_from_src.empty()) return std::numeric_limits<double>::infinity();
  const std::vector<double> distances = transferDistances(dst_from_src, src, dst);
  double sum = 0;
  for (const double d : distances) sum += d;
  return sum / static_cast<double>(distances.size());
}

double rmsTransferError(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                        const std::vector<cv::Point2f>& dst) {
  const std::vector<double> distances = transferDistances(dst_from_src, src, dst);
  if (distances.empty()) return std::numeric_limits<double>::infinity();
  double squares = 0;
  for (const double d : distances) squares += d * d;
  return std::sqrt(squares / static_cast<double>(distances.size()));
}

cv::Mat fitAffineLeastSquares(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
  CV_Assert(src.size() == dst.size());
  if (src.size() < 3) return {};
  // About the centroids the rows x' = a x + b y + c and y' = d x + e y + f part into one 2x2 system
  // for the linear entries, shared by both rows; the translation follows from the centroids.
  const double n = static_cast<double>(src.size());
  cv::Point2d mean_src, mean_dst;
  for (size_t i = 0; i < src.size(); ++i) {
    mean_src += cv::Point2d(src[i]);
    mean_dst += cv::Point2d(dst[i]);
  }
  mean_src /= n;
  mean_dst /= n;
  double sxx = 0, sxy = 0, syy = 0, sxu = 0, syu = 0, sxv = 0, syv = 0;
  for (size_t i = 0; i < src.size(); ++i) {
    const cv::Point2d s = cv::Point2d(src[i]) - mean_src, d = cv::Point2d(dst[i]) - mean_dst;
    sxx += s.x * s.x;
    sxy += s.x * s.y;
    syy += s.y * s.y;
    sxu += s.x * d.x;
    syu += s.y * d.x;
    sxv += s.x * d.y;
    syv += s.y * d.y;
  }
  // Pairs on one line leave the system singular: no affine transform is fixed by them.
  const double det = sxx * syy - sxy * sxy;
  if (!(det > 1e-9 * (sxx + syy) * (sxx + syy))) return {};
  const double a = (sxu * syy - syu * sxy) / det, b = (syu * sxx - sxu * sxy) / det;
  const double d = (sxv * syy - syv * sxy) / det, e = (syv * sxx - sxv * sxy) / det;
  return (cv::Mat_<float>(3, 3) << a, b, mean_dst.x - a * mean_src.x - b * mean_src.y, d, e,
          mean_dst.y - d * mean_src.x - e * mean_src.y, 0, 0, 1);
}

bool affineWins(double affine_error, double homography_error) {
  return affine_error > 15 && affine_error < homography_error;
}

TransformFit fitAffineOrHomography(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
  CV_Assert(src.size() == dst.size());
  if (src.size() < 4) return {};

  cv::Mat affine_inliers;
  const cv::Mat affine = cv::estimateAffine2D(src, dst, affine_inliers, cv::RANSAC, 5, 2000, 0.95, 10);
  cv::Mat affine_h;
  if (!affine.empty()) {
    affine_h = cv::Mat::eye(3, 3, CV_64F);
    affine.copyTo(affine_h.rowRange(0, 2));
  }
  cv::Mat homography_inliers;
  const cv::Mat homography = cv::findHomography(src, dst, cv::USAC_MAGSAC, 5, homography_inliers, 2000, 0.99);

  const double affine_error = meanTransferError(affine_h, src, dst);
  const double homography_error = 0.95 * meanTransferError(homography, src, dst);
  if (affineWins(affine_error, homography_error)) return {affine_h, affine_inliers};
  if (!homography.empty()) return {homography, homography_inliers};
  if (!affine_h.empty()) return {affine_h, affine_inliers};
  return {};
}

cv::Mat refitWithin(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                    double band_px, int rounds, const std::vector<size_t>& fitted_to) {
  CV_Assert(src.size() == dst.size());
  cv::Mat fit = dst_from_src;
  std::vector<size_t> fitted = fitted_to;  // which pairs the last fit rests on
  for (int round = 0; round < rounds && !fit.empty(); ++round) {
    std::vector<cv::Point2f> mapped, near_src, near_dst;
    std::vector<size_t> near;
    cv::perspectiveTransform(src, mapped, fit);
    for (size_t i = 0; i < src.size(); ++i) {
      if (!(cv::norm(mapped[i] - dst[i]) <= band_px)) continue;
      near.push_back(i);
      near_src.push_back(src[i]);
      near_dst.push_back(dst[i]);
    }
    if (near_src.size() < 8) break;
    // The same pairs refit to the same homography: once the band holds still, the fit has settled.
    if (near == fitted) break;
    const cv::Mat refit = cv::findHomography(near_src, near_dst, 0);
    if (refit.empty()) break;
    // Into a matrix of its own: `fit` starts as the caller's, and converting into it would overwrite it.
    cv::Mat next;
    refit.convertTo(next, dst_from_src.type());
    fit = next;
    fitted = std::move(near);
  }
  return fit;
}

std::vector<int> inlierCorrespondences(const cv::Mat& inliers, const std::vector<cv::Point2f>& src,
                                       const std::vector<cv::Point2f>& dst) {
  CV_Assert(inliers.empty() || (inliers.type() == CV_8UC1 && inliers.isContinuous()));
  CV_Assert(inliers.total() <= src.size() && src.size() == dst.size());
  std::vector<int> pairs;
  const uchar* flags = inliers.ptr<uchar>();
  for (size_t i = 0; i < inliers.total(); ++i) {
    if (flags[i] != 1) continue;
    pairs.insert(pairs.end(), {static_cast<int>(src[i].x), static_cast<int>(src[i].y), static_cast<int>(dst[i].x),
                               static_cast<int>(dst[i].y)});
  }
  return pairs;
}

}  // namespace IMS::JWB
