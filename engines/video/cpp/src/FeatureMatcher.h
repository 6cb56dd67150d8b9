#pragma once

#include <map>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "Frame.h"
#include "PointPair.h"
#include "StitchConfig.h"

namespace Retail {

// Pairs ORB points of a frame with those of a reference frame through a grid index, keeps the
// pairs that agree with one homography, and refines homographies between shots by ECC alignment.
class FeatureMatcher {
 public:
  explicit FeatureMatcher(const StitchConfig& config);

  // Grid key of p: cell column + 10000 x cell row.
  int getIndexByCoord(const cv::Point2d& p) const;
  // Replaces keys with the keys of the (2 gridNum + 1)^2 cells around p's cell, row by row;
  // returns their number.
  int getIndsByCoord(const cv::Point2d& p, int gridNum, std::vector<int>& keys) const;
  // Rebuilds gridMap: the indices of points by grid key.
  void updateIndsOnMap(const std::vector<cv::Point2d>& points,
                       std::map<int, std::vector<int>>& gridMap) const;
  // Best reference point within searchRadius of each query point (moved by reference_from_query
  // when given); pairs within strictHamming go to strictMatches, within looseHamming to looseMatches.
  void matchByORB(const Frame& reference, const Frame& query, PointPairs& strictMatches,
                  PointPairs& looseMatches, double searchRadius,
                  const std::optional<cv::Matx33d>& reference_from_query = std::nullopt) const;
  // The matches that agree with the best of `iterations` four-point homographies, which goes to
  // reference_from_query; returns the number of inliers.
  int filterORB(const PointPairs& matches, PointPairs& inliers, cv::Matx33d& reference_from_query,
                int iterations, double threshold) const;
  // Homography reference_from_query between two shots from their keypoints alone, wherever they
  // lie: mutual nearest descriptors, the filter, then all its inliers fitted. None with fewer than
  // minMatches inliers.
  std::optional<cv::Matx33d> matchShots(const Frame& reference, const Frame& query) const;
  // Refines input_from_templ by aligning the two shots' thumbnails; returns the correlation reached,
  // or 0 with input_from_templ emptied when the alignment fails.
  double matchByECC(const Frame& input, const Frame& templ,
                    std::optional<cv::Matx33d>& input_from_templ) const;
  // The same alignment on the two shots' grey working images, free of the bias the images' edges
  // give it, for the last fraction of a pixel; input_from_templ should already be within a pixel
  // or two.
  double refineByECC(const Frame& input, const Frame& templ,
                     std::optional<cv::Matx33d>& input_from_templ) const;

 private:
  // When ECC alignment stops: eccIterations, or a correlation gain below eccEpsilon.
  cv::TermCriteria eccCriteria() const;
  int cellOf(double coordinate) const;

  const StitchConfig& mConfig;
};

}  // namespace Retail
