#pragma once

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "Frame.h"
#include "PointPair.h"
#include "Pose.h"

namespace Retail {

// What stitching may change of a shot: its placement and its links to the shots before it.
struct ShotState {
  int index;
  std::string md5;
  Pose pose;
  std::optional<cv::Matx33d> homography;
  std::optional<cv::Matx33d> homographyOfPano;
  std::optional<cv::Matx33d> lastImageH;
  std::optional<cv::Matx33d> lastRowH;
  Frame* lastImage;
  Frame* lastRow;
  double lastImageEcc;
  double lastRowEcc;
  std::map<const Frame*, PointPairs> references;
  std::vector<cv::Point> polygon;
  std::vector<cv::Point> idealPolygon;
  cv::Point center;
};

// The states of the first shots of a task, in shot order.
using ShotStates = std::vector<ShotState>;

// The states of the first count shots.
ShotStates saveStates(const std::vector<std::unique_ptr<Frame>>& images, int count);

// Puts the saved states back into the first states.size() shots.
void restoreStates(const ShotStates& states, std::vector<std::unique_ptr<Frame>>& images);

}  // namespace Retail
