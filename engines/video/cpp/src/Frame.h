#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "Camera.h"
#include "PointPair.h"
#include "Pose.h"
#include "StitchConfig.h"

namespace Retail {

// One tracked preview frame or shot of the video engine. Buffers are allocated once and kept
// across reset, so tracking allocates no image memory.
class Frame {
 public:
  // Builds the record; with images it can hold a shot.
  Frame(const StitchConfig& config, bool withImages);
  Frame(const Frame&) = delete;
  Frame& operator=(const Frame&) = delete;

  // Allocates the buffers for the configured sizes, then resets.
  void reserve(bool withImages);
  // Sets every field to its reset value; buffers keep their memory and contents.
  void reset();
  // Copies the tracking state into target (features only when asked); empties target's references.
  void copyTo(Frame& target, bool withFeatures) const;
  // Places the frame on the plane at pose; the upright outline takes referencePitch when given.
  void update(const Pose& pose, const Camera& camera, const Pose& planePose,
              std::optional<double> referencePitch);
  // The shot's record in "info.json": col, homographyOfPano (free mode), index, md5, pose,
  // references (by the referenced shot's index: this point x, y, then the referenced point x, y), row.
  nlohmann::json toJson() const;

  const StitchConfig& config;           // sizes and limits, owned by the engine
  int frameNumber = -1;                 // number of the frame in the task
  int index = -1;                       // shot number from 0, set when stitched
  cv::Mat image;                        // shot in colour at the working size (shot slots only)
  cv::Mat thumbnail;                    // shot in grey at half the working size (shot slots only)
  std::string md5;                      // name stem of the shot's JPEG file
  std::optional<cv::Matx33d> lastImageH; // maps this working image onto lastImage's
  std::optional<cv::Matx33d> lastRowH;  // maps this working image onto lastRow's
  Frame* lastImage = nullptr;           // the shot before this one
  Frame* lastRow = nullptr;             // grid mode: the shot one row up in the same column
  double lastImageEcc = -1;             // ECC score of the alignment with lastImage
  double lastRowEcc = -1;               // ECC score of the alignment with lastRow
  std::map<const Frame*, PointPairs> references; // correspondences used to optimise this shot's pose
  cv::Mat grayImage;                    // the frame in grey at the working size
  int code = 0;                         // StitchError code of tracking this frame
  std::vector<cv::Point2d> keypoints;   // ORB keypoints
  cv::Mat descriptors;                  // orbFeatures rows of 32 bytes, row k for keypoint k
  std::map<int, std::vector<int>> gridMap; // keypoint indices by grid cell key
  int direction = 0;                    // Direction of travel
  int row = -1;                         // path cell row
  int col = -1;                         // path cell column
  double holdProgress = -1;             // hold-still progress
  bool isKeyFrame = false;              // the frame has become a shot
  bool tracked = false;                 // the frame was tracked
  std::vector<cv::Point> polygon;       // outline on the plane, top-left first, clockwise
  std::vector<cv::Point> idealPolygon;  // outline of an upright frame at the same centre
  cv::Point center{-1, -1};             // centre on the plane
  Pose pose;                            // pose relative to the plane
  Pose sensorPose;                      // sensor yaw, pitch and roll in r; t stays zero
  std::optional<cv::Matx33d> homography;       // plane from this working image, from pose
  std::optional<cv::Matx33d> homographyOfPano; // free mode: panorama plane from this working image
};

}  // namespace Retail
