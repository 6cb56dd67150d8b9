#include "PanoramaRenderer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <vector>

#include <opencv2/imgproc.hpp>

#include "Utils.h"

namespace Retail {
namespace {

// Share of the region-of-interest canvas the newest shot may fill at most.
constexpr double kRoiScale = 0.6;
// Least overlap with the canvas for which an earlier free-mode shot is drawn.
constexpr double kRoiMinOverlap = 0.1;

cv::Matx33d translation(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

cv::Matx33d scaleAndShift(double s, double x, double y) { return {s, 0, x, 0, s, y, 0, 0, 1}; }

std::int64_t area(const cv::Rect& r) { return static_cast<std::int64_t>(r.width) * r.height; }

// Canvas pixels that the image can reach through canvas_from_image; the whole canvas when a
// corner lies at or beyond the horizon, where corners no longer bound the image.
cv::Rect reachedBox(cv::Size image, const cv::Matx33d& canvas_from_image, cv::Size canvas) {
  const cv::Rect whole({0, 0}, canvas);
  double minX = HUGE_VAL, minY = HUGE_VAL, maxX = -HUGE_VAL, maxY = -HUGE_VAL;
  for (const cv::Point2d corner : {cv::Point2d(-0.5, -0.5), cv::Point2d(image.width - 0.5, -0.5),
                                   cv::Point2d(image.width - 0.5, image.height - 0.5),
                                   cv::Point2d(-0.5, image.height - 0.5)}) {
    const cv::Vec3d p = canvas_from_image * cv::Vec3d(corner.x, corner.y, 1);
    if (!(p[2] > 0) || !std::isfinite(p[0]) || !std::isfinite(p[1])) {
      return whole;
    }
    minX = std::min(minX, p[0] / p[2]);
    maxX = std::max(maxX, p[0] / p[2]);
    minY = std::min(minY, p[1] / p[2]);
    maxY = std::max(maxY, p[1] / p[2]);
  }
  const auto clampTo = [](double v, int limit) {
    return static_cast<int>(std::clamp(v, 0.0, static_cast<double>(limit)));
  };
  const int x0 = clampTo(std::floor(minX) - 1, canvas.width);
  const int y0 = clampTo(std::floor(minY) - 1, canvas.height);
  const int x1 = clampTo(std::ceil(maxX) + 2, canvas.width);
  const int y1 = clampTo(std::ceil(maxY) + 2, canvas.height);
  return {x0, y0, std::max(0, x1 - x0), std::max(0, y1 - y0)};
}

}  // namespace

PanoramaRenderer::PanoramaRenderer(const StitchConfig& config, const Camera& camera)
    : mConfig(config), mCamera(camera) {}

void PanoramaRenderer::drawShot(const cv::Mat& image, const cv::Matx33d& canvas_from_image,
                                cv::Mat& canvas) {
  const cv::Rect box = reachedBox(image.size(), canvas_from_image, canvas.size());
  if (box.empty()) {
    return;
  }
  cv::Mat target = canvas(box);
  cv::warpPerspective(image, target, translation(-box.x, -box.y) * canvas_from_image, box.size(),
                      cv::INTER_NEAREST, cv::BORDER_TRANSPARENT);
}

cv::Rect PanoramaRenderer::calcRoi(Shots shots, const std::optional<cv::Matx33d>& M) const {
  std::vector<cv::Point> corners;
  for (const auto& shot : shots) {
    if (!shot->homographyOfPano) {
      return {};
    }
    const cv::Matx33d H = M ? *M * *shot->homographyOfPano : *shot->homographyOfPano;
    if (!Utils::isValidHomography(H, mCamera)) {
      return {};
    }
    const auto projected = mCamera.getCorners(H);
    corners.insert(corners.end(), projected.begin(), projected.end());
  }
  return corners.empty() ? cv::Rect() : cv::boundingRect(corners);
}

void PanoramaRenderer::adjustPov(Shots shots) const {
  std::optional<cv::Matx33d> best;
  std::int64_t bestArea = area(calcRoi(shots, cv::Matx33d::eye()));
  for (const auto& shot : shots) {
    if (!shot->homography || !shot->homographyOfPano) {
      continue;
    }
    const std::optional<cv::Matx33d> inverse = Utils::invert(*shot->homographyOfPano);
    if (!inverse) {
      continue;
    }
    const cv::Matx33d V = *shot->homography * *inverse;
    const cv::Rect r = calcRoi(shots, V);
    if (r.width > 0 && r.height > 0 && area(r) < bestArea) {
      best = V;
      bestArea = area(r);
    }
  }
  if (best) {
    for (const auto& shot : shots) {
      shot->homographyOfPano = *best * *shot->homographyOfPano;
    }
  }
}

void PanoramaRenderer::updatePano(Shots shots, cv::Mat& pano) const {
  pano.setTo(cv::Scalar::all(0));
  cv::Rect region;
  if (mConfig.useFreeMode) {
    if (mConfig.useAdjustPov) {
      adjustPov(shots);
    }
    region = calcRoi(shots, std::nullopt);
  } else {
    std::vector<cv::Point> corners;
    for (const auto& shot : shots) {
      corners.insert(corners.end(), shot->polygon.begin(), shot->polygon.end());
    }
    region = corners.empty() ? cv::Rect() : cv::boundingRect(corners);
  }
  if (region.width <= 0 || region.height <= 0) {
    return;
  }
  const double f = std::min(static_cast<double>(mConfig.panoHeight) / region.height,
                            static_cast<double>(mConfig.panoWidth) / region.width);
  const cv::Matx33d T = scaleAndShift(f, (mConfig.panoWidth - region.width * f) * 0.5 - f * region.x,
                                      (mConfig.panoHeight - region.height * f) * 0.5 - f * region.y);
  for (const auto& shot : shots) {
    const std::optional<cv::Matx33d>& placement =
        mConfig.useFreeMode ? shot->homographyOfPano : shot->homography;
    if (placement) {
      drawShot(shot->image, T * *placement, pano);
    }
  }
}

void PanoramaRenderer::updatePanoRoi(Shots shots, cv::Mat& roi) const {
  roi.setTo(cv::Scalar::all(0));
  if (shots.empty()) {
    return;
  }
  const cv::Point2d c = mCamera.getCenter();
  const double s = kRoiScale * std::min(mConfig.panoHeight / (2 * c.y), mConfig.panoWidth / (2 * c.x));
  const cv::Matx33d T = scaleAndShift(s, mConfig.panoWidth * 0.5 - s * c.x, mConfig.panoHeight * 0.5 - s * c.y);
  cv::Matx33d canvas_from_newest = T;
  if (mConfig.useFreeMode) {
    drawFreeNeighbours(shots, T, roi);
  } else {
    canvas_from_newest = drawGridNeighbours(*shots.back(), T, roi);
  }
  const auto outline = mCamera.getCorners(canvas_from_newest);
  const std::vector<cv::Point> polygon(outline.begin(), outline.end());
  const int thickness = std::max(1, static_cast<int>(mConfig.panoWidth * 0.005));
  cv::polylines(roi, polygon, true, cv::Scalar(0, 255, 0), thickness, cv::LINE_8);
}

void PanoramaRenderer::drawFreeNeighbours(Shots shots, const cv::Matx33d& canvas_from_view,
                                          cv::Mat& roi) const {
  const Frame& newest = *shots.back();
  const std::optional<cv::Matx33d> view_from_pano =
      newest.homographyOfPano ? Utils::invert(*newest.homographyOfPano) : std::nullopt;
  if (view_from_pano) {
    const cv::Matx33d canvas_from_pano = canvas_from_view * *view_from_pano;
    const std::array<cv::Point, 4> canvas = {cv::Point(0, 0), cv::Point(mConfig.panoWidth, 0),
                                             cv::Point(mConfig.panoWidth, mConfig.panoHeight),
                                             cv::Point(0, mConfig.panoHeight)};
    for (const auto& shot : shots.first(shots.size() - 1)) {
      if (!shot->homographyOfPano) {
        continue;
      }
      const cv::Matx33d H = canvas_from_pano * *shot->homographyOfPano;
      const auto corners = mCamera.getCorners(H);
      if (Utils::isValidHomography(H, mCamera) && Utils::calcIoU(canvas, corners) >= kRoiMinOverlap) {
        drawShot(shot->image, H, roi);
      }
    }
  }
  drawShot(newest.image, canvas_from_view, roi);
}

cv::Matx33d PanoramaRenderer::drawGridNeighbours(const Frame& newest, const cv::Matx33d& canvas_from_view,
                                                 cv::Mat& roi) const {
  if (!newest.homography) {
    drawShot(newest.image, canvas_from_view, roi);
    return canvas_from_view;
  }
  const cv::Matx33d& plane_from_newest = *newest.homography;
  const std::optional<cv::Matx33d> newest_from_plane = Utils::invert(plane_from_newest);
  if (!newest_from_plane) {
    drawShot(newest.image, canvas_from_view, roi);
    return canvas_from_view;
  }
  const cv::Matx33d canvas_from_plane = canvas_from_view * *newest_from_plane;
  const cv::Matx33d canvas_from_newest = canvas_from_plane * plane_from_newest;
  // A neighbour goes where its pose puts it, unless the alignment of the shots links it to the newest.
  const auto placeByPose = [&](const Frame& shot) {
    if (shot.homography) {
      drawShot(shot.image, canvas_from_plane * *shot.homography, roi);
    }
  };
  const auto inverseOf = [](const std::optional<cv::Matx33d>& H) {
    return H ? Utils::invert(*H) : std::nullopt;
  };
  if (const Frame* last = newest.lastImage) {
    const std::optional<cv::Matx33d> newest_from_last = inverseOf(newest.lastImageH);
    if (const Frame* lastRow = last->lastRow) {
      const std::optional<cv::Matx33d> last_from_lastRow = inverseOf(last->lastRowH);
      if (newest_from_last && last_from_lastRow) {
        drawShot(lastRow->image, canvas_from_newest * *newest_from_last * *last_from_lastRow, roi);
      } else {
        placeByPose(*lastRow);
      }
    }
    if (newest_from_last) {
      drawShot(last->image, canvas_from_newest * *newest_from_last, roi);
    } else {
      placeByPose(*last);
    }
  }
  if (const Frame* lastRow = newest.lastRow) {
    if (const std::optional<cv::Matx33d> newest_from_lastRow = inverseOf(newest.lastRowH)) {
      drawShot(lastRow->image, canvas_from_newest * *newest_from_lastRow, roi);
    } else {
      placeByPose(*lastRow);
    }
  }
  drawShot(newest.image, canvas_from_newest, roi);
  return canvas_from_newest;
}

}  // namespace Retail
