#include "photo/cpp/JWB/TransformFit.h"

#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>

namespace IMS::JWB {

double meanTransferError(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                         const std::vector<cv::Point2f>& dst) {
  if (dst_from_src.empty()) return std::numeric_limits<double>::infinity();
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(src, mapped, dst_from_src);
  double sum = 0;
  for (size_t i = 0; i < mapped.size(); ++i) sum += cv::norm(mapped[i] - dst[i]);
  return sum / static_cast<double>(mapped.size());
}

double rmsTransferError(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                        const std::vector<cv::Point2f>& dst) {
  CV_Assert(src.size() == dst.size());
  if (dst_from_src.empty() || src.empty()) return std::numeric_limits<double>::infinity();
  std::vector<cv::Point2f> mapped;
  cv::perspectiveTransform(src, mapped, dst_from_src);
  double squares = 0;
  for (size_t i = 0; i < mapped.size(); ++i) {
    const double d = cv::norm(mapped[i] - dst[i]);
    squares += d * d;
  }
  return std::sqrt(squares / static_cast<double>(mapped.size()));
}

cv::Mat fitAffineLeastSquares(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst) {
  CV_Assert(src.size() == dst.size());
  if (src.size() < 3) return {};
  // Each pair gives one row for x and one for y over the six entries a b c d e f of
  // x' = a x + b y + c, y' = d x + e y + f.
  const int n = static_cast<int>(src.size());
  cv::Mat a(2 * n, 6, CV_64F, cv::Scalar(0)), b(2 * n, 1, CV_64F);
  for (int i = 0; i < n; ++i) {
    const cv::Point2f s = src[static_cast<size_t>(i)], d = dst[static_cast<size_t>(i)];
    double* x_row = a.ptr<double>(2 * i);
    double* y_row = a.ptr<double>(2 * i + 1);
    x_row[0] = y_row[3] = s.x;
    x_row[1] = y_row[4] = s.y;
    x_row[2] = y_row[5] = 1;
    b.at<double>(2 * i) = d.x;
    b.at<double>(2 * i + 1) = d.y;
  }
  // Pairs on one line leave the system without full rank: no affine transform is fixed by them.
  const cv::SVD svd(a);
  if (!(svd.w.at<double>(5) > 1e-9 * svd.w.at<double>(0))) return {};
  cv::Mat x;
  svd.backSubst(b, x);
  const double* e = x.ptr<double>();
  return (cv::Mat_<float>(3, 3) << e[0], e[1], e[2], e[3], e[4], e[5], 0, 0, 1);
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
                    double band_px, int rounds) {
  CV_Assert(src.size() == dst.size());
  cv::Mat fit = dst_from_src;
  for (int round = 0; round < rounds && !fit.empty(); ++round) {
    std::vector<cv::Point2f> mapped, near_src, near_dst;
    cv::perspectiveTransform(src, mapped, fit);
    for (size_t i = 0; i < src.size(); ++i) {
      if (!(cv::norm(mapped[i] - dst[i]) <= band_px)) continue;
      near_src.push_back(src[i]);
      near_dst.push_back(dst[i]);
    }
    if (near_src.size() < 8) break;
    const cv::Mat refit = cv::findHomography(near_src, near_dst, 0);
    if (refit.empty()) break;
    // Into a matrix of its own: `fit` starts as the caller's, and converting into it would overwrite it.
    cv::Mat next;
    refit.convertTo(next, dst_from_src.type());
    fit = next;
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
