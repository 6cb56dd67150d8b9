#include "HomographyOptimizor.h"

#include <cfloat>
#include <memory>

namespace Retail {

int HomographyOptimizor::optimize(const std::vector<Frame*>& frames,
                                  std::map<const Frame*, cv::Matx33d>& result) {
  const auto problem = std::make_shared<HomographyOptimizor>(frames);
  cv::Mat params = problem->getParam();
  const int code = LMSolver::create(problem, 100, FLT_EPSILON)->run(params);
  result = problem->updateParam(params);
  return code;
}

HomographyOptimizor::HomographyOptimizor(const std::vector<Frame*>& frames) : mFrames(frames) {
  CV_Assert(!mFrames.empty());
  for (const Frame* frame : mFrames) {
    CV_Assert(frame != nullptr && frame->homography.has_value());
    for (const auto& [reference, pairs] : frame->references) {
      mBlocks.push_back({frame, reference, &pairs, mErrNum});
      mErrNum += 2 * static_cast<int>(pairs.size());
    }
  }
  mParamNum = 8 * static_cast<int>(mFrames.size());
  CV_Assert(mErrNum > 0 && mParamNum > 0);
}

cv::Mat HomographyOptimizor::getParam() const {
  cv::Mat params(mParamNum, 1, CV_64F);
  int k = 0;
  for (const Frame* frame : mFrames) {
    const cv::Matx33d& H = *frame->homography;
    for (int i = 0; i < 8; ++i) {
      params.at<double>(k++) = H.val[i] / H.val[8];
    }
  }
  return params;
}

std::map<const Frame*, cv::Matx33d> HomographyOptimizor::updateParam(const cv::Mat& params) const {
  const int paramNum = static_cast<int>(params.total());
  CV_Assert(paramNum == mParamNum);
  const double* values = params.ptr<double>();
  std::map<const Frame*, cv::Matx33d> Hs;
  for (std::size_t f = 0; f < mFrames.size(); ++f) {
    cv::Matx33d H;
    for (int i = 0; i < 8; ++i) {
      H.val[i] = values[8 * f + i];
    }
    H.val[8] = 1;
    Hs[mFrames[f]] = H;
  }
  return Hs;
}

const Frame* HomographyOptimizor::getFrameByParamIndex(int index) const {
  CV_Assert(index >= 0 && index < mParamNum);
  return mFrames[index / 8];
}

void HomographyOptimizor::calcBlock(const Block& block, const std::map<const Frame*, cv::Matx33d>& Hs,
                                    double* err) const {
  CV_Assert(Hs.count(block.frame) == 1);
  const auto adjusted = Hs.find(block.reference);
  if (adjusted == Hs.end()) {
    CV_Assert(block.reference->homography.has_value());
  }
  const cv::Matx33d& plane_from_reference =
      adjusted != Hs.end() ? adjusted->second : *block.reference->homography;
  const cv::Matx33d M = plane_from_reference.inv() * Hs.at(block.frame);
  int ei = block.firstRow;
  for (const PointPair& pair : *block.pairs) {
    const cv::Point2d& p = pair.query;
    const double w = M(2, 0) * p.x + M(2, 1) * p.y + M(2, 2);
    err[ei++] = (M(0, 0) * p.x + M(0, 1) * p.y + M(0, 2)) / w - pair.reference.x;
    err[ei++] = (M(1, 0) * p.x + M(1, 1) * p.y + M(1, 2)) / w - pair.reference.y;
  }
}

void HomographyOptimizor::calcErr(const cv::Mat& params, double* err) const {
  const auto Hs = updateParam(params);
  for (const Block& block : mBlocks) {
    calcBlock(block, Hs, err);
  }
}

void HomographyOptimizor::calcJac(const cv::Mat& params, cv::Mat& J) const {
  J.setTo(0);
  cv::Mat x = params.clone();
  std::vector<double> minus(mErrNum);
  std::vector<double> plus(mErrNum);
  for (int k = 0; k < mParamNum; ++k) {
    const Frame* moved = getFrameByParamIndex(k);
    double& value = x.at<double>(k);
    const double a = value;
    value = a - 0.5 * kStep;
    const auto HsMinus = updateParam(x);
    value = a + 0.5 * kStep;
    const auto HsPlus = updateParam(x);
    value = a;
    // Only the blocks that see the moved frame change.
    for (const Block& block : mBlocks) {
      if (block.frame != moved && block.reference != moved) {
        continue;
      }
      calcBlock(block, HsMinus, minus.data());
      calcBlock(block, HsPlus, plus.data());
      const int end = block.firstRow + 2 * static_cast<int>(block.pairs->size());
      for (int row = block.firstRow; row < end; ++row) {
        J.at<double>(row, k) = (plus[row] - minus[row]) * kInverseStep;
      }
    }
  }
}

bool HomographyOptimizor::compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const {
  const cv::Mat x = param.getMat();
  CV_Assert(x.type() == CV_64F);
  err.create(mErrNum, 1, CV_64F);
  calcErr(x, err.getMat().ptr<double>());
  if (J.needed()) {
    J.create(mErrNum, mParamNum, CV_64F);
    cv::Mat jacobian = J.getMat();
    calcJac(x, jacobian);
  }
  return true;
}

}  // namespace Retail
