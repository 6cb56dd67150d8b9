#pragma once

#include <map>
#include <vector>

#include <opencv2/core.hpp>

#include "Frame.h"
#include "LMSolver.h"

namespace Retail {

// Adjusts the plane_from_image homographies of a set of frames jointly so that the point pairs of
// all their references agree.
class HomographyOptimizor : public LMSolver::Callback {
 public:
  // Fills result with one adjusted homography per frame; returns the solver's result.
  static int optimize(const std::vector<Frame*>& frames,
                      std::map<const Frame*, cv::Matx33d>& result);

  // The problem on frames; every frame and every reference outside frames needs a homography.
  explicit HomographyOptimizor(const std::vector<Frame*>& frames);

  bool compute(cv::InputArray param, cv::OutputArray err, cv::OutputArray J) const override;

  // Parameter column: per frame its homography's first eight elements over the ninth.
  cv::Mat getParam() const;
  // One homography per frame from a parameter column.
  std::map<const Frame*, cv::Matx33d> updateParam(const cv::Mat& params) const;
  // The frame whose homography parameter index belongs to.
  const Frame* getFrameByParamIndex(int index) const;

 private:
  // Point pairs of one frame against one of its references, and where their residuals go.
  struct Block {
    const Frame* frame;      // the frame whose points are projected
    const Frame* reference;  // the frame holding the partner points
    const PointPairs* pairs; // the correspondences
    int firstRow;            // row of the block's first residual
  };

  // Residuals of one block under the homographies Hs into err at the block's rows.
  void calcBlock(const Block& block, const std::map<const Frame*, cv::Matx33d>& Hs,
                 double* err) const;
  void calcErr(const cv::Mat& params, double* err) const;
  void calcJac(const cv::Mat& params, cv::Mat& J) const;

  const std::vector<Frame*>& mFrames;
  std::vector<Block> mBlocks;
  int mErrNum = 0;
  int mParamNum = 0;
  static constexpr double kStep = 0.001;
  static constexpr double kInverseStep = 1000;
};

}  // namespace Retail
