#include "PoseOptimizor.h"

#include <cfloat>
#include <memory>

#include "Utils.h"

namespace Retail {

int PoseOptimizor::optimize(const Pose& initial, Pose& result,
                            const std::vector<const cv::Matx33d*>& referenceHomographies,
                            const std::vector<const PointPairs*>& matchedPointPairs,
                            const Camera& camera, const Pose& plane, bool fixYaw, bool fixDistance) {
  const auto problem = std::make_shared<PoseOptimizor>(initial, referenceHomographies,
                                                       matchedPointPairs, camera, plane, fixYaw,
                                                       fixDistance);
  cv::Mat params = problem->pose2params(initial);
  const int code = LMSolver::create(problem, 100, FLT_EPSILON)->run(params);
  result = problem->params2pose(params);
  return code;
}

PoseOptimizor::PoseOptimizor(const Pose& initial,
                             const std::vector<const cv::Matx33d*>& referenceHomographies,
                             const std::vector<const PointPairs*>& matchedPointPairs,
                             const Camera& camera, const Pose& plane, bool fixYaw, bool fixDistance)
    : mInitial(initial),
      mCamera(camera),
      mPlane(plane),
      mFixYaw(fixYaw),
      mFixDistance(fixDistance),
      mMatchedPointPairs(matchedPointPairs) {
  CV_Assert(!referenceHomographies.empty());
  CV_Assert(referenceHomographies.size() == matchedPointPairs.size());
  for (std::size_t i = 0; i < referenceHomographies.size(); ++i) {
    CV_Assert(referenceHomographies[i] != nullptr && matchedPointPairs[i] != nullptr);
    CV_Assert(!matchedPointPairs[i]->empty());
    mReferenceFromPlane.push_back(referenceHomographies[i]->inv());
    mErrNum += 2 * static_cast<int>(matchedPointPairs[i]->size());
  }
  mParamNum = (fixYaw ? 0 : 1) + (fixDistance ? 0 : 1) + 2;
  mScratch.create(mErrNum, 1, CV_64F);
}

cv::Mat PoseOptimizor::pose2params(const Pose& pose) const {
  cv::Mat params(mParamNum, 1, CV_64F);
  int k = 0;
  if (!mFixYaw) {
    params.at<double>(k++) = pose.r()[0];
  }
  if (!mFixDistance) {
    params.at<double>(k++) = pose.t()[2];
  }
  params.at<double>(k++) = pose.t()[0];
  params.at<double>(k++) = pose.t()[1];
  return params;
}

Pose PoseOptimizor::params2pose(const cv::Mat& params) const {
  Pose pose = mInitial;
  int k = 0;
  if (!mFixYaw) {
    pose.r()[0] = params.at<double>(k++);
  }
  if (!mFixDistance) {
    pose.t()[2] = params.at<double>(k++);
  }
  pose.t()[0] = params.at<double>(k++);
  pose.t()[1] = params.at<double>(k++);
  return pose;
}

void PoseOptimizor::calcError(const cv::Mat& params, double* err) const {
  const cv::Matx33d plane_from_image =
      Utils::findAbsoluteHomography(params2pose(params), mCamera, mPlane);
  int ei = 0;
  for (std::size_t i = 0; i < mReferenceFromPlane.size(); ++i) {
    const cv::Matx33d M = mReferenceFromPlane[i] * plane_from_image;
    for (const PointPair& pair : *mMatchedPointPairs[i]) {
      const cv::Point2d& p = pair.query;
      const double w = M(2, 0) * p.x + M(2, 1) * p.y + M(2, 2);
      err[ei++] = (M(0, 0) * p.x + M(0, 1) * p.y + M(0, 2)) / w - pair.reference.x;
      err[ei++] = (M(1, 0) * p.x + M(1, 1) * p.y + M(1, 2)) / w - pair.reference.y;
    }
  }
  CV_Assert(ei == mErrNum);
}

bool PoseOptimizor::compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const {
  cv::Mat x = param.getMat().clone();
  CV_Assert(x.type() == CV_64F && static_cast<int>(x.total()) == mParamNum);
  x = x.reshape(1, mParamNum);
  err.create(mErrNum, 1, CV_64F);
  cv::Mat errors = err.getMat();
  if (J.needed()) {
    J.create(mErrNum, mParamNum, CV_64F);
    cv::Mat jacobian = J.getMat();
    for (int k = 0; k < mParamNum; ++k) {
      double& value = x.at<double>(k);
      const double a = value;
      value = a + 0.5 * kStep;
      calcError(x, mScratch.ptr<double>());
      value = a - 0.5 * kStep;
      calcError(x, errors.ptr<double>());
      jacobian.col(k) = (mScratch - errors) * kInverseStep;
      value = a;
    }
  }
  calcError(x, errors.ptr<double>());
  return true;
}

}  // namespace Retail
