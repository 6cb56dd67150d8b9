#include "shelfsim/nv12.h"

#include <opencv2/imgproc.hpp>

#include "shelfsim/error.h"

namespace shelfsim {
namespace {

// BT.601 luma weights, scaled to video range (Y in 16..235, chroma in 16..240).
constexpr double kR = 0.299, kG = 0.587, kB = 0.114;
constexpr double kLuma = 219.0 / 255.0, kChroma = 224.0 / 255.0;

void requireEvenBgr(const cv::Mat& bgr) {
  if (bgr.empty() || bgr.type() != CV_8UC3 || bgr.cols % 2 != 0 || bgr.rows % 2 != 0)
    throw Error("NV12 needs an 8-bit BGR frame with even width and height");
}

}  // namespace

YuvPlanes yuvFromBgr(const cv::Mat& bgr) {
  requireEvenBgr(bgr);
  // Rows act on (B, G, R, 1); transform rounds and saturates into 8 bits.
  const cv::Matx14d luma(kLuma * kB, kLuma * kG, kLuma * kR, 16.0);
  const double cb = kChroma / (2 * (1 - kB)), cr = kChroma / (2 * (1 - kR));
  const cv::Matx<double, 2, 4> chroma(cb * (1 - kB), -cb * kG, -cb * kR, 128.0,
                           -cr * kB, -cr * kG, cr * (1 - kR), 128.0);
  YuvPlanes planes;
  cv::transform(bgr, planes.y, luma);

  // Chroma of the 2 x 2 mean colour, computed in float so the mean is not rounded first.
  cv::Mat colour, mean, uv;
  bgr.convertTo(colour, CV_32F);
  cv::resize(colour, mean, bgr.size() / 2, 0, 0, cv::INTER_AREA);
  cv::transform(mean, uv, chroma);
  uv.convertTo(uv, CV_8U);
  cv::Mat split[2];
  cv::split(uv, split);
  planes.u = split[0];
  planes.v = split[1];
  return planes;
}

cv::Mat nv12FromBgr(const cv::Mat& upright_bgr) {
  requireEvenBgr(upright_bgr);
  cv::Mat landscape;
  cv::rotate(upright_bgr, landscape, cv::ROTATE_90_COUNTERCLOCKWISE);
  const YuvPlanes planes = yuvFromBgr(landscape);

  const int rows = landscape.rows, cols = landscape.cols;
  cv::Mat nv12(rows * 3 / 2, cols, CV_8UC1);
  planes.y.copyTo(nv12.rowRange(0, rows));
  // Interleaved U, V pairs: a two-channel half-size image is that byte layout.
  cv::Mat uv(rows / 2, cols / 2, CV_8UC2, nv12.ptr(rows));
  cv::merge(std::vector<cv::Mat>{planes.u, planes.v}, uv);
  return nv12;
}

cv::Mat bgrFromNv12(const cv::Mat& nv12) {
  if (nv12.empty() || nv12.type() != CV_8UC1 || nv12.rows % 3 != 0 || nv12.cols % 2 != 0)
    throw Error("an NV12 buffer is one 8-bit channel of height * 3 / 2 rows and even width");
  cv::Mat landscape, upright;
  cv::cvtColor(nv12, landscape, cv::COLOR_YUV2BGR_NV12);
  cv::rotate(landscape, upright, cv::ROTATE_90_CLOCKWISE);
  return upright;
}

cv::Matx33d landscapeFromUpright(cv::Size upright) {
  // Turning counter-clockwise takes the top-right corner to the top-left: (x, y) -> (y, w-1-x).
  return {0, 1, 0, -1, 0, double(upright.width - 1), 0, 0, 1};
}

}  // namespace shelfsim
