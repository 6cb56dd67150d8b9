#pragma once

#include <memory>
#include <optional>
#include <span>

#include <opencv2/core.hpp>

#include "Camera.h"
#include "Frame.h"
#include "StitchConfig.h"

namespace Retail {

// The shots of a task, in shot order.
using Shots = std::span<const std::unique_ptr<Frame>>;

// Draws the two views of a task's shots: the panorama of all shots fitted into its canvas, and the
// close-up of the newest shot among its neighbours with a green outline. Later shots cover earlier
// ones; each is warped with nearest-neighbour sampling over its own bounding box only.
class PanoramaRenderer {
 public:
  PanoramaRenderer(const StitchConfig& config, const Camera& camera);

  // Redraws pano (BGR, panoHeight x panoWidth). Free mode first re-bases the placements on the
  // smallest view when useAdjustPov is set. Draws nothing on the black canvas when no fit exists.
  void updatePano(Shots shots, cv::Mat& pano) const;
  // Redraws roi (BGR, panoHeight x panoWidth) around the newest shot; black without shots.
  void updatePanoRoi(Shots shots, cv::Mat& roi) const;
  // Free mode: bounding rectangle of every shot placed by M (identity when none) times its
  // homographyOfPano; empty when any placement is not a valid homography.
  cv::Rect calcRoi(Shots shots, const std::optional<cv::Matx33d>& M) const;
  // Free mode: multiplies every homographyOfPano by the levelling view of the shot that gives the
  // smallest panorama, when one is smaller than the current view.
  void adjustPov(Shots shots) const;

 private:
  // Warps image onto canvas through canvas_from_image, keeping the canvas outside the image.
  static void drawShot(const cv::Mat& image, const cv::Matx33d& canvas_from_image, cv::Mat& canvas);
  // Grid mode: draws the newest shot's neighbours and the shot; returns canvas_from_newest.
  cv::Matx33d drawGridNeighbours(const Frame& newest, const cv::Matx33d& canvas_from_view,
                                 cv::Mat& roi) const;
  // Free mode: draws the earlier shots that reach the canvas and the newest shot.
  void drawFreeNeighbours(Shots shots, const cv::Matx33d& canvas_from_view, cv::Mat& roi) const;

  const StitchConfig& mConfig;
  const Camera& mCamera;
};

}  // namespace Retail
