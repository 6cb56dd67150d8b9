#include "FeatureMatcher.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/calib3d.hpp>
#include <opencv2/core/hal/hal.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "Utils.h"

namespace Retail {
namespace {

constexpr int kKeyRowStride = 10000;
// Cells are clamped so that keys of points projected far outside the image stay in int range;
// such cells hold no points.
constexpr double kMaxCell = 100000;
constexpr int kDescriptorBytes = 32;
// Samples of the filter when two shots are matched as wholes: their matches hold fewer inliers
// than a frame's against the frame before it.
constexpr int kShotFilterIterations = 500;
// Gaussian pre-filter of ECC alignment, the image library's default.
constexpr int kEccBlurSize = 5;
// Where two shots disagree: the smoothing of their normalised difference (pixels), how far above
// its median and at least how high (in units of the images' spread) it must be.
constexpr double kDisagreementSigma = 4.0;
constexpr double kDisagreementOverMedian = 4.0;
constexpr double kDisagreementFloor = 0.3;

// Input pixels (255) where the input, brought onto the template by input_from_templ, shows
// something else than the template: both normalised to zero mean and unit spread where they meet,
// their difference smoothed wide enough that a misalignment of a pixel or two hardly counts, and
// cut well above its median.
cv::Mat disagreement(const cv::Mat& templ, const cv::Mat& input, const cv::Matx33d& input_from_templ,
                     const cv::Mat& inputValid) {
  const cv::Mat H(input_from_templ);
  cv::Mat seen;
  cv::Mat valid;
  cv::warpPerspective(input, seen, H, templ.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
  cv::warpPerspective(inputValid, valid, H, templ.size(), cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
  cv::Mat a;
  cv::Mat b;
  templ.convertTo(a, CV_32F);
  seen.convertTo(b, CV_32F);
  for (cv::Mat* image : {&a, &b}) {
    cv::Scalar mean;
    cv::Scalar spread;
    cv::meanStdDev(*image, mean, spread, valid);
    *image = (*image - mean[0]) / std::max(spread[0], 1.0);
  }
  cv::Mat difference = cv::abs(a - b);
  difference.setTo(0, valid == 0);
  cv::GaussianBlur(difference, difference, cv::Size(), kDisagreementSigma);
  std::vector<float> values;
  for (int y = 0; y < difference.rows; ++y) {
    for (int x = 0; x < difference.cols; ++x) {
      if (valid.at<std::uint8_t>(y, x) != 0) {
        values.push_back(difference.at<float>(y, x));
      }
    }
  }
  cv::Mat disagree = cv::Mat::zeros(input.size(), CV_8U);
  if (values.empty()) {
    return disagree;
  }
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  const double cut = std::max(kDisagreementOverMedian * values[values.size() / 2], kDisagreementFloor);
  const cv::Mat inTemplate = (difference > cut) & (valid != 0);
  cv::warpPerspective(inTemplate, disagree, H, input.size(), cv::INTER_NEAREST);
  return disagree;
}

// The part of the template, less an edge band, that input_from_templ shows in the input (with the
// band as a margin): only there can the two be compared.
cv::Rect seenPart(cv::Size templ, cv::Size input, const cv::Matx33d& input_from_templ, int band) {
  const cv::Rect inner(band, band, templ.width - 2 * band, templ.height - 2 * band);
  const std::optional<cv::Matx33d> templ_from_input = Utils::invert(input_from_templ);
  if (!templ_from_input) {
    return {};
  }
  std::vector<cv::Point2f> reached;
  for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(input.width, 0),
                                   cv::Point2d(input.width, input.height), cv::Point2d(0, input.height)}) {
    const cv::Point2d p = Utils::mapPoint(corner, *templ_from_input);
    if (!std::isfinite(p.x) || !std::isfinite(p.y) || std::abs(p.x) > Utils::kMaxCoordinate ||
        std::abs(p.y) > Utils::kMaxCoordinate) {
      return inner;
    }
    reached.emplace_back(p);
  }
  cv::Rect seen = cv::boundingRect(reached);
  seen.x -= band;
  seen.y -= band;
  seen.width += 2 * band;
  seen.height += 2 * band;
  return seen & inner;
}

}  // namespace

FeatureMatcher::FeatureMatcher(const StitchConfig& config) : mConfig(config) {}

int FeatureMatcher::cellOf(double coordinate) const {
  const double cell = std::floor(coordinate / mConfig.gridSize);
  return static_cast<int>(std::isnan(cell) ? kMaxCell : std::clamp(cell, -kMaxCell, kMaxCell));
}

int FeatureMatcher::getIndexByCoord(const cv::Point2d& p) const {
  return cellOf(p.x) + kKeyRowStride * cellOf(p.y);
}

int FeatureMatcher::getIndsByCoord(const cv::Point2d& p, int gridNum, std::vector<int>& keys) const {
  keys.clear();
  const int cx = cellOf(p.x);
  const int cy = cellOf(p.y);
  for (int y = cy - gridNum; y <= cy + gridNum; ++y) {
    for (int x = cx - gridNum; x <= cx + gridNum; ++x) {
      keys.push_back(x + kKeyRowStride * y);
    }
  }
  return static_cast<int>(keys.size());
}

void FeatureMatcher::updateIndsOnMap(const std::vector<cv::Point2d>& points,
                                     std::map<int, std::vector<int>>& gridMap) const {
  gridMap.clear();
  for (int i = 0, n = static_cast<int>(points.size()); i < n; ++i) {
    gridMap[getIndexByCoord(points[i])].push_back(i);
  }
}

void FeatureMatcher::matchByORB(const Frame& reference, const Frame& query, PointPairs& strictMatches,
                                PointPairs& looseMatches, double searchRadius,
                                const std::optional<cv::Matx33d>& reference_from_query) const {
  strictMatches.clear();
  looseMatches.clear();
  const double cellsAround = std::ceil(searchRadius / mConfig.gridSize);
  CV_Assert(cellsAround >= 1 && cellsAround <= kMaxCell);
  const int gridNum = static_cast<int>(cellsAround);
  CV_Assert(query.descriptors.rows >= static_cast<int>(query.keypoints.size()));
  std::vector<int> keys;
  for (std::size_t i = 0; i < query.keypoints.size(); ++i) {
    const cv::Point2d& point = query.keypoints[i];
    const cv::Point2d expected = reference_from_query ? Utils::mapPoint(point, *reference_from_query) : point;
    getIndsByCoord(expected, gridNum, keys);
    const uchar* descriptor = query.descriptors.ptr<uchar>(static_cast<int>(i));
    int bestDistance = 8 * kDescriptorBytes;
    int best = -1;
    for (int key : keys) {
      const auto cell = reference.gridMap.find(key);
      if (cell == reference.gridMap.end()) {
        continue;
      }
      for (int j : cell->second) {
        const int distance =
            cv::hal::normHamming(descriptor, reference.descriptors.ptr<uchar>(j), kDescriptorBytes);
        if (distance < bestDistance) {
          bestDistance = distance;
          best = j;
        }
      }
    }
    if (best < 0) {
      continue;
    }
    const PointPair pair{point, reference.keypoints[best]};
    if (bestDistance <= mConfig.strictHamming) {
      strictMatches.push_back(pair);
    }
    if (bestDistance <= mConfig.looseHamming) {
      looseMatches.push_back(pair);
    }
  }
}

int FeatureMatcher::filterORB(const PointPairs& matches, PointPairs& inliers,
                              cv::Matx33d& reference_from_query, int iterations,
                              double threshold) const {
  CV_Assert(matches.size() > 4);
  inliers.clear();
  std::vector<cv::Point2f> queryPoints;
  std::vector<cv::Point2f> referencePoints;
  for (const PointPair& match : matches) {
    queryPoints.emplace_back(match.query);
    referencePoints.emplace_back(match.reference);
  }
  const int n = static_cast<int>(matches.size());
  const float limit = static_cast<float>(threshold * threshold);
  const double minHullArea = static_cast<double>(mConfig.gridSize) * mConfig.gridSize;
  // A fixed seed makes the filter give the same answer for the same matches.
  cv::RNG rng(0xFFFFFFFF);
  std::vector<cv::Point2f> projected;
  std::vector<cv::Point2f> hull;
  PointPairs candidates;
  for (int iteration = 0; iteration < iterations; ++iteration) {
    std::array<int, 4> sample{};
    for (int drawn = 0; drawn < 4;) {
      const int index = rng.uniform(0, n);
      if (std::find(sample.begin(), sample.begin() + drawn, index) == sample.begin() + drawn) {
        sample[drawn++] = index;
      }
    }
    std::vector<cv::Point2f> source;
    std::array<cv::Point2f, 4> destination;
    for (int k = 0; k < 4; ++k) {
      source.push_back(queryPoints[sample[k]]);
      destination[k] = referencePoints[sample[k]];
    }
    cv::convexHull(source, hull);
    if (cv::contourArea(hull) < minHullArea) {
      continue;
    }
    const cv::Mat model = cv::getPerspectiveTransform(source.data(), destination.data());
    if (model.empty()) {
      continue;
    }
    cv::perspectiveTransform(queryPoints, projected, model);
    candidates.clear();
    for (int k = 0; k < n; ++k) {
      const float dx = projected[k].x - referencePoints[k].x;
      const float dy = projected[k].y - referencePoints[k].y;
      if (dx * dx + dy * dy <= limit) {
        candidates.push_back(matches[k]);
      }
    }
    if (inliers.empty() || candidates.size() > inliers.size()) {
      inliers = candidates;
      reference_from_query = cv::Matx33d(model);
    }
  }
  return static_cast<int>(inliers.size());
}

std::optional<cv::Matx33d> FeatureMatcher::matchShots(const Frame& reference, const Frame& query) const {
  const auto count = [](const Frame& f) { return static_cast<int>(f.keypoints.size()); };
  if (count(reference) <= 4 || count(query) <= 4) {
    return std::nullopt;
  }
  // Every point against every point, kept when each is the other's nearest: the shots may be
  // far from where tracking put them, and a passer-by's points find no partner.
  std::vector<cv::DMatch> mutual;
  cv::BFMatcher(cv::NORM_HAMMING, true)
      .match(query.descriptors.rowRange(0, count(query)), reference.descriptors.rowRange(0, count(reference)),
             mutual);
  PointPairs matches;
  for (const cv::DMatch& m : mutual) {
    if (m.distance <= mConfig.looseHamming) {
      matches.push_back({query.keypoints[m.queryIdx], reference.keypoints[m.trainIdx]});
    }
  }
  if (static_cast<int>(matches.size()) < mConfig.minMatches || matches.size() <= 4) {
    return std::nullopt;
  }
  PointPairs inliers;
  cv::Matx33d model;
  if (filterORB(matches, inliers, model, kShotFilterIterations, mConfig.ransacThreshold) < mConfig.minMatches) {
    return std::nullopt;
  }
  // The sampled model rests on four points; all inliers pin it down.
  std::vector<cv::Point2d> from, to;
  for (const PointPair& pair : inliers) {
    from.push_back(pair.query);
    to.push_back(pair.reference);
  }
  const cv::Mat fitted = cv::findHomography(from, to, 0);
  if (fitted.empty()) {
    return std::nullopt;
  }
  return cv::Matx33d(fitted);
}

double FeatureMatcher::matchByECC(const Frame& input, const Frame& templ,
                                  std::optional<cv::Matx33d>& input_from_templ) const {
  CV_Assert(input_from_templ.has_value());
  cv::Mat warp = cv::Mat(cv::Matx33f(*input_from_templ));
  double correlation = 0;
  try {
    correlation = cv::findTransformECC(templ.thumbnail, input.thumbnail, warp, cv::MOTION_HOMOGRAPHY,
                                       eccCriteria(), cv::noArray(), kEccBlurSize);
  } catch (const cv::Exception&) {
    input_from_templ.reset();
    return 0;
  }
  input_from_templ = cv::Matx33d(cv::Matx33f(warp));
  return correlation;
}

double FeatureMatcher::refineByECC(const Frame& input, const Frame& templ,
                                   std::optional<cv::Matx33d>& input_from_templ) const {
  CV_Assert(input_from_templ.has_value());
  // The alignment smooths both images and compares them where the template lands in the input. A
  // smoothed edge mixes in mirrored pixels, which the other image has nowhere, and pulls the
  // result off by a fraction of a pixel, always the same way for shots taken in one direction:
  // along a chain of shots that grows into pixels. So both images are smoothed whole here, and
  // neither's edge band takes part: the template loses its band, the input's is masked out.
  cv::Mat templSmooth;
  cv::Mat inputSmooth;
  cv::GaussianBlur(templ.grayImage, templSmooth, cv::Size(kEccBlurSize, kEccBlurSize), 0, 0);
  cv::GaussianBlur(input.grayImage, inputSmooth, cv::Size(kEccBlurSize, kEccBlurSize), 0, 0);
  const int band = kEccBlurSize / 2 + 1;  // the smoothing's reach and the gradient's
  const cv::Rect inner = seenPart(templ.grayImage.size(), input.grayImage.size(), *input_from_templ, band);
  if (inner.empty()) {
    input_from_templ.reset();
    return 0;
  }
  cv::Mat inputMask = cv::Mat::zeros(input.grayImage.size(), CV_8U);
  inputMask(cv::Rect(band, band, input.grayImage.cols - 2 * band, input.grayImage.rows - 2 * band)).setTo(1);
  // Whatever is in one shot and not in the other (a passer-by) would drag the alignment along:
  // where the two disagree at the start, they are not compared.
  inputMask.setTo(0, disagreement(templSmooth, inputSmooth, *input_from_templ, inputMask));
  const cv::Matx33d templ_from_inner(1, 0, inner.x, 0, 1, inner.y, 0, 0, 1);
  cv::Mat warp = cv::Mat(cv::Matx33f(*input_from_templ * templ_from_inner));
  double correlation = 0;
  try {
    correlation = cv::findTransformECC(templSmooth(inner), inputSmooth, warp, cv::MOTION_HOMOGRAPHY,
                                       eccCriteria(), inputMask, 1);
  } catch (const cv::Exception&) {
    input_from_templ.reset();
    return 0;
  }
  input_from_templ = cv::Matx33d(cv::Matx33f(warp)) * templ_from_inner.inv();
  return correlation;
}

cv::TermCriteria FeatureMatcher::eccCriteria() const {
  return cv::TermCriteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, mConfig.eccIterations,
                          mConfig.eccEpsilon);
}

}  // namespace Retail
