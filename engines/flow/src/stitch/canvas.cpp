#include "canvas.h"

#include <algorithm>
#include <cstdint>
#include <limits>
#include <optional>

#include "corner_projection.h"

namespace lindqor {

int getBoundingBox(const std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners,
                   cv::Rect& rectangle) {
  if (Hs.empty() || corners.size() != 4) return -1;
  std::vector<cv::Point2f> points;
  points.reserve(Hs.size() * corners.size());
  for (const cv::Mat& pano_from_kf : Hs) {
    if (pano_from_kf.empty()) continue;
    if (!isFloatHomography(pano_from_kf)) return -1;
    for (const cv::Point2f& corner : corners) {
      if (const std::optional<cv::Point2f> p = projectPoint(pano_from_kf, corner))
        points.push_back(*p);
    }
  }
  const std::optional<cv::Rect> box = boundingRectOf(points);
  if (!box) return -1;
  rectangle = *box;
  return 0;
}

int updateROI(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners,
              std::size_t maxSide) {
  if (Hs.empty() || maxSide == 0 || corners.size() != 4) return -1;
  cv::Rect box;
  if (getBoundingBox(Hs, corners, box) != 0 || box.width <= 0 || box.height <= 0) return -1;
  const float s = static_cast<float>(maxSide) / static_cast<float>(std::max(box.width, box.height));
  if (s >= 1.0f) return 0;
  const cv::Mat fitted_from_pano = (cv::Mat_<float>(3, 3) << s, 0, -s * static_cast<float>(box.x),
                                    0, s, -s * static_cast<float>(box.y), 0, 0, 1);
  for (cv::Mat& pano_from_kf : Hs) {
    if (!pano_from_kf.empty()) pano_from_kf = fitted_from_pano * pano_from_kf;
  }
  return getBoundingBox(Hs, corners, box);
}

int updateByPOV(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners, float& score) {
  if (!isFloatHomographyList(Hs) || corners.size() != 4) return -1;
  std::int64_t bestArea = std::numeric_limits<std::int64_t>::max();
  cv::Mat best_from_pano;
  for (const cv::Mat& pano_from_candidate : Hs) {
    // Inverting in double keeps integer shifts exact; in float they pick up an
    // error that can move a canvas edge across a pixel boundary.
    cv::Mat candidate_from_pano;
    cv::invert(cv::Mat_<double>(pano_from_candidate), candidate_from_pano, cv::DECOMP_SVD);
    candidate_from_pano.convertTo(candidate_from_pano, CV_32F);
    // Also rejects mirrored views (negative determinant) and NaN.
    if (!(cv::determinant(candidate_from_pano) >= 1e-6)) continue;
    std::vector<cv::Point2f> points;
    points.reserve(Hs.size() * corners.size());
    for (const cv::Mat& pano_from_kf : Hs) {
      const cv::Matx33f candidate_from_kf =
          cv::Matx33f(candidate_from_pano) * cv::Matx33f(pano_from_kf);
      for (const cv::Point2f& corner : corners) {
        if (const std::optional<cv::Point2f> p = projectPoint(candidate_from_kf, corner)) {
          points.push_back(*p);
        }
      }
    }
    const std::optional<cv::Rect> box = boundingRectOf(points);
    if (!box) continue;
    const std::int64_t area = std::int64_t{box->width} * box->height;
    if (area >= 1 && area < bestArea) {
      bestArea = area;
      best_from_pano = candidate_from_pano;
    }
  }
  if (best_from_pano.empty()) return -1;
  for (cv::Mat& pano_from_kf : Hs) pano_from_kf = best_from_pano * pano_from_kf;
  score = static_cast<float>(bestArea);
  return 0;
}

}  // namespace lindqor
