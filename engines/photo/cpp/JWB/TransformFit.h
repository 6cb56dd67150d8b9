#pragma once

#include <vector>

#include <opencv2/core.hpp>

namespace IMS::JWB {

// The transform chosen for matched point pairs, with the inlier flags of its fit.
struct TransformFit {
  cv::Mat dst_from_src;  // 3x3 CV_64F; empty when no candidate could be fitted
  cv::Mat inliers;       // one byte per pair, 1 = inlier of the chosen fit; empty with dst_from_src
};

// Mean distance of the `src` points mapped by `dst_from_src` to their `dst` partners; infinity for
// an empty transform.
double meanTransferError(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                         const std::vector<cv::Point2f>& dst);

// Root mean square distance of the `src` points mapped by `dst_from_src` to their `dst` partners;
// infinity for an empty transform or no pair.
double rmsTransferError(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src,
                        const std::vector<cv::Point2f>& dst);

// The affine transform that maps `src` nearest to `dst` in least squares, as a 3x3 CV_32F matrix
// with the last row 0 0 1; empty for fewer than three pairs or pairs on one line.
cv::Mat fitAffineLeastSquares(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst);

// Whether the affine candidate replaces the homography: only when it misses by more than 15 pixels
// on average and still by less than the (weighted) homography; a NaN error never picks it.
bool affineWins(double affine_error, double homography_error);

// Fits an affine transform (RANSAC) and a homography (MAGSAC) from `src` to `dst` and keeps the
// homography unless affineWins, the homography's mean error weighted by 0.95. Four pairs at least;
// fewer give no fit.
TransformFit fitAffineOrHomography(const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst);

// `dst_from_src` refitted by least squares to the pairs it takes within `band_px` of their partner,
// `rounds` times over: on a shelf with depth the fit then lies between the depths its pairs show
// instead of on whichever one a sample happened to hit. Unchanged when fewer than eight pairs lie
// within the band or a refit fails. `fitted_to`, when given, lists (ascending) the pairs that
// `dst_from_src` already is the least-squares fit of, as cv::findHomography with RANSAC leaves its
// result fitted to the inliers it flags: when the band takes exactly those, the fit stands as it is.
cv::Mat refitWithin(const cv::Mat& dst_from_src, const std::vector<cv::Point2f>& src, const std::vector<cv::Point2f>& dst,
                    double band_px, int rounds, const std::vector<size_t>& fitted_to = {});

// The pairs flagged 1 in `inliers`, in order, as src x, src y, dst x, dst y truncated toward zero.
std::vector<int> inlierCorrespondences(const cv::Mat& inliers, const std::vector<cv::Point2f>& src,
                                       const std::vector<cv::Point2f>& dst);

}  // namespace IMS::JWB
