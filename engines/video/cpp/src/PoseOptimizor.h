#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "Camera.h"
#include "LMSolver.h"
#include "PointPair.h"
#include "Pose.h"

namespace Retail {

// Finds the yaw, distance and shift of a pose whose homography maps each matched point onto its
// partner in one or more reference frames; pitch and roll stay as given.
class PoseOptimizor : public LMSolver::Callback {
 public:
  // Refines initial into result against the references (plane_from_reference homographies with
  // their point pairs, query point in the posed frame); returns the solver's result.
  static int optimize(const Pose& initial, Pose& result,
                      const std::vector<const cv::Matx33d*>& referenceHomographies,
                      const std::vector<const PointPairs*>& matchedPointPairs, const Camera& camera,
                      const Pose& plane, bool fixYaw, bool fixDistance);

  // The problem; its inputs must outlive it.
  PoseOptimizor(const Pose& initial, const std::vector<const cv::Matx33d*>& referenceHomographies,
                const std::vector<const PointPairs*>& matchedPointPairs, const Camera& camera,
                const Pose& plane, bool fixYaw, bool fixDistance);

  bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const override;

  // Parameter column of pose: yaw (unless fixed), distance (unless fixed), x, y.
  cv::Mat pose2params(const Pose& pose) const;
  // The initial pose with the free components taken from params.
  Pose params2pose(const cv::Mat& params) const;
  int paramNum() const { return mParamNum; }

 private:
  // Residuals at params into err (mErrNum values): projected minus observed reference points.
  void calcError(const cv::Mat& params, double* err) const;

  const Pose& mInitial;
  const Camera& mCamera;
  const Pose& mPlane;
  const bool mFixYaw;
  const bool mFixDistance;
  const std::vector<const PointPairs*>& mMatchedPointPairs;
  std::vector<cv::Matx33d> mReferenceFromPlane;  // inverse of each reference homography
  int mErrNum = 0;
  int mParamNum = 0;
  mutable cv::Mat mScratch;  // residuals at the forward step of numerical differentiation
  static constexpr double kStep = 0.001;
  static constexpr double kInverseStep = 1000;
};

}  // namespace Retail
