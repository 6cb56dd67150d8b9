// The pyramidal Lucas-Kanade search of corners between two thumbnails' tracking pyramids.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "flow/src/stitch/side_thread.h"

namespace lindqor {

// Where each corner went, whether it was found, and how much its patch differs there.
struct CornerFlow {
  std::vector<cv::Point2f> end;           // where each corner went
  std::vector<unsigned char> found;       // 1 when the search kept the corner
  std::vector<float> patchDifference;     // mean absolute grey-level difference of the patches (found only)
};

// What a search asks for, as cv::calcOpticalFlowPyrLK takes it.
struct FlowSettings {
  cv::Size window;
  int levels = 0;  // pyramid levels above the thumbnail
  cv::TermCriteria criteria;
  double minEigenvalue = 1e-4;
  bool wideVectors = true;  // 256-bit vectors where the processor has them (AVX2); false: 128-bit alone
};

// The patches of corners in the earlier thumbnail's pyramid at every level the search reads
// them, which need nothing of the later thumbnail: read ahead, a search starts from them.
struct CornerPatches {
  cv::Size window;                      // the search's window
  size_t corners = 0;                   // the corners read
  int levels = 0;                       // the levels read per corner
  std::vector<short> values;            // per corner and level: the patch's grey levels and derivatives
  std::vector<float> sums;              // per corner and level: the gradients' covariance and its inverse determinant
  std::vector<unsigned char> readable;  // per corner and level: 1 when the patch lies within reach and pins a motion
};

// Reads the patches of the corners `start` in `from` (a pyramid cv::buildOpticalFlowPyramid built
// with derivatives) as flowCorners reads them with `settings`, into `patches` (its memory reused).
void readCornerPatches(const std::vector<cv::Mat>& from, const std::vector<cv::Point2f>& start,
                       const FlowSettings& settings, CornerPatches& patches);

// cv::calcOpticalFlowPyrLK from `from` into `to` (pyramids that cv::buildOpticalFlowPyramid built
// with derivatives, of images of one size) for the corners `start`, and for each of the `guesses`
// (each search's corners starting that far away; a zero guess starts where they are): the same
// numbers, bit for bit, as one call of it per guess with OpenCV's x86 code (SSE2), the patch
// difference included (on other processors it is that call). It costs less: each corner's patch
// in `from` is read once for all guesses, and the patch difference sums whole rows at a time.
// With `side`, which must have no task pending, the corners are shared with that thread as far as
// it comes to take them (each corner's search is its own, so the numbers are the same). With
// `patches`, read ahead by readCornerPatches from `from` and `start` with `settings`, they are
// not read again.
std::vector<CornerFlow> flowCorners(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to,
                                    const std::vector<cv::Point2f>& start, const std::vector<cv::Point2f>& guesses,
                                    const FlowSettings& settings, SideThread* side = nullptr,
                                    const CornerPatches* patches = nullptr);

}  // namespace lindqor
