#pragma once

#include <opencv2/core.hpp>

#include "Camera.h"

namespace Retail {

// What the engine knows of where a free-mode shot lies against the shot before it (prev), each
// a homography prev_from_shot between the working images.
struct FreePlacementEvidence {
  cv::Matx33d aligned;       // the images' alignment
  double ecc = 0;            // its correlation
  cv::Matx33d matched;       // the shots' matched keypoints
  cv::Matx33d tracked;       // the poses tracking gave the two
  cv::Matx33d pano_from_prev;  // where prev lies on the panorama
};

// Largest distance, in working pixels at the image's corners inside the overlap, at which the
// matched keypoints' and tracking's placements still confirm an alignment: both are good to a
// few pixels, and an alignment led astray lands farther off.
inline constexpr double kAgreementPx = 4.0;

// Whether the alignment may place the shot: it converged (ecc at least minEcc), within
// kAgreementPx of both other placements, and puts the shot on the panorama as a valid homography.
bool trustsAlignment(const FreePlacementEvidence& evidence, double minEcc, const Camera& camera);

// Largest distance between two homographies reference_from_current over the part of the current
// working image that a shows in the reference (all of it when a shows none).
double overlapDistance(const cv::Matx33d& a, const cv::Matx33d& b, const Camera& camera);

}  // namespace Retail
