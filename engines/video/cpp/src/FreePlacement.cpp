#include "FreePlacement.h"

#include <algorithm>
#include <array>
#include <optional>
#include <vector>

#include "ConvexPolygon.h"
#include "Utils.h"

namespace Retail {

bool trustsAlignment(const FreePlacementEvidence& evidence, double minEcc, const Camera& camera) {
  return evidence.ecc >= minEcc && overlapDistance(evidence.aligned, evidence.matched, camera) <= kAgreementPx &&
         overlapDistance(evidence.aligned, evidence.tracked, camera) <= kAgreementPx &&
         Utils::isValidHomography(evidence.pano_from_prev * evidence.aligned, camera);
}

double overlapDistance(const cv::Matx33d& a, const cv::Matx33d& b, const Camera& camera) {
  const std::array<cv::Point, 4> corners = camera.getCorners();
  const std::vector<cv::Point2d> frame(corners.begin(), corners.end());
  std::vector<cv::Point2d> reached;
  if (const std::optional<cv::Matx33d> current_from_reference = Utils::invert(a)) {
    for (const cv::Point2d& corner : frame) {
      reached.push_back(Utils::mapPoint(corner, *current_from_reference));
    }
  }
  std::vector<cv::Point2d> overlap;
  if (isConvexPolygon(reached)) {
    overlap = intersectConvexPolygons(frame, reached);
  }
  double largest = 0;
  for (const cv::Point2d& p : overlap.empty() ? frame : overlap) {
    largest = std::max(largest, cv::norm(Utils::mapPoint(p, a) - Utils::mapPoint(p, b)));
  }
  return largest;
}

}  // namespace Retail
