// Registering each keyframe onto the keyframe before it.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>
#include <opencv2/features2d.hpp>

#include "flow/src/stitch/feature_extractor.h"
#include "flow/src/stitch/frame.h"
#include "flow/src/stitch/lightglue_matcher.h"
#include "flow/src/stitch/stitcher_config.h"

namespace lindqor {

// One keyframe pair and what registration found.
struct FramePair {
  FramePair(Frame& current_keyframe, Frame& previous_keyframe)
      : current(current_keyframe), previous(previous_keyframe) {}

  Frame& current;                           // keyframe n
  Frame& previous;                          // keyframe n - 1
  cv::Mat H = cv::Mat::eye(3, 3, CV_64F);   // previous_from_current in upright full-size pixels; float once registered
  int32_t direction = 0;                    // 2 when H(0, 2) > 0, else 1; 0 until registered
  bool isValid = false;                     // passed every test
  int32_t numMatches = 0;                   // matches kept
  int32_t numInliers = 0;                   // matches the chosen model explains
  std::vector<cv::Point2f> currentPoints;   // matched keypoints of current, in match order
  std::vector<cv::Point2f> previousPoints;  // their partners in previous
};

// The transform a pair takes, from the mean reprojection errors (pixels) of the models found.
enum class PairModel { None, Affine, Homography };
// An affine fit wins only when it is poor (over 15 px) yet clearly better than the homography;
// a missing model has no error.
PairModel choosePairModel(std::optional<double> affineError, std::optional<double> homographyError);

// Fits, chooses and checks the transform taking pair.currentPoints onto pair.previousPoints
// (fewer than 4 matches fail at once) and fills H, direction, isValid, numMatches and
// numInliers. `corners` are the upright keyframe corners the validity test uses: the transform
// must be a valid homography; a chosen homography that is not gives way to the affine fit when
// that one is. 0 when the pair is registered and valid, 1 otherwise (isValid false).
int estimatePairTransform(FramePair& pair, const std::vector<cv::Point2f>& corners);

// How close (feature-image pixels) matches lie to the one surface of a shelf that they show.
inline constexpr double kSurfaceDistance = 1.5;

// Fits and checks the transform of pair.currentPoints onto pair.previousPoints
// (estimatePairTransform), then asks the matches to back it over its overlap
// (isSupportedByMatches; one they do not back, which may follow the facings of one depth, gives
// way to the model of the matches it leaves out when the matches back that one and tracking does
// not contradict it) and, when tracking followed the scene from the previous keyframe
// (pair.current.trackedShift), to agree with tracking (agreesWithTracking, the slack widened by
// what tracking guessed, pair.current.trackedGuess). A supported model
// that tracking contradicts follows something moving across the scene: the model of the matches
// it leaves out takes its place when it passes the same tests. So does it, for a model farther
// from a fully tracked shift than the depths of a shelf explain, when it lies nearer tracking; the
// surface is then sought among its matches only. The pair then takes the one surface of that
// scene most matches lie on, within `surfaceDistance` (upright pixels), when there is one (of
// surfaces about as well backed, the one nearest a pure shift, and always a level surface that
// more matches back than the widest consensus random draws find); what it takes must be a step
// a pass along a shelf can make (isPlausiblePanStep).
// 0 when the pair is registered and valid, 1 otherwise (isValid false).
int registerMatches(FramePair& pair, const std::vector<cv::Point2f>& corners, double surfaceDistance);

// The configured feature extractor and matcher, and what a keyframe pair needs of them.
class PairRegistration {
 public:
  // Throws std::invalid_argument with the reason when the detector type, the matcher type,
  // their pairing or the feature size is not supported (the keypoint network takes the size its
  // input declares), and std::runtime_error when XFEATURE is asked for and no keypoint network
  // is published.
  explicit PairRegistration(const StitcherConfig& config);

  // Writes the keyframe's two JPEG files, keeps its feature-size image and releases its
  // full-size image.
  void prepare(Frame& keyframe) const;

  // Finds the keyframe's features (once; it must be prepared) and releases its feature-size
  // image. Throws what the extractor throws.
  void findFeatures(Frame& keyframe);

  // Registers pair.current onto pair.previous (both prepared), finding each keyframe's features
  // when they were not found yet and the transform with registerMatches. `corners` are the upright keyframe
  // corners. 0 when the pair is registered and valid; non-zero for too few matches, no plausible
  // model, a model the matches do not back, or an exception on the way.
  int processFramePair(FramePair& pair, const std::vector<cv::Point2f>& corners);

 private:
  std::vector<cv::DMatch> match(const Frame& current, const Frame& previous);

  double feature_width_;                                  // columns of the feature image
  std::string detector_type_;                             // "SIFT" or "XFEATURE"
  std::string matcher_type_;                              // "BF" or "LIGHTGLUE"
  std::shared_ptr<FeatureExtractor> extractor_;           // SIFT or the keypoint network
  bool brute_force_ = false;                              // "BF": every descriptor against every other
  std::shared_ptr<LightglueMatcher> lightglue_matcher_;   // the matching network, for "LIGHTGLUE"
};

}  // namespace lindqor
