// One camera frame as the stitcher sees it and, once chosen, one keyframe.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// The box of one detected unit, in pixels of the upright full-resolution frame.
struct Unit {
  float x = 0.0f;  // left edge
  float y = 0.0f;  // top edge
  float w = 0.0f;  // width
  float h = 0.0f;  // height
};

// What following the scene from frame to frame knows of its motion at one frame.
struct SceneTrack {
  std::optional<cv::Point2f> shift;     // the scene's shift since the previous frame, upright pixels; none when not told
  bool lost = false;                    // there were corners to follow, yet the shift cannot be told
  std::optional<cv::Point2f> followed;  // the latest shift told, which the next frame looks for
  int32_t framesSinceTold = 0;          // frames since `followed` was told, 0 when this frame told it

  // The step this frame takes the scene to have made: the shift told, or while it cannot be told,
  // the latest one, as if the scene went on as it went.
  std::optional<cv::Point2f> step() const { return shift ? shift : followed; }
};

struct Frame {
  int64_t timestamp = 0;                  // capture time, milliseconds
  int32_t width = 0;                      // columns of the input buffer
  int32_t height = 0;                     // rows of the input buffer
  int32_t index = -1;                     // frames since the last start, stop or reset; -1 until set
  int32_t orientation = 0;                // clockwise degrees that make the frame upright (only 90 turns)
  std::string localPath;                  // full-size keyframe JPEG; empty unless stored as a keyframe
  std::string compressedPath;             // reduced keyframe JPEG; empty unless stored as a keyframe
  int32_t moveDirection = 0;              // horizontal scene motion: 2 positive, 1 negative, 0 none
  cv::Mat image;                          // decoded B, G, R pixels, height x width
  cv::Mat smallImage;                     // upright grey thumbnail for tracking
  std::vector<cv::KeyPoint> trackPoints;  // corners found on smallImage
  cv::Point2f motion;                     // mean scene shift since the previous frame, upright pixels
  SceneTrack scene;                       // the scene's own motion since the previous frame
  std::optional<cv::Point2f> trackedShift;  // keyframes: the scene's shift since the previous keyframe as
                                            // tracked frame by frame; none for the first or when lost
  float trackedGuess = 0.0f;               // keyframes: how much of trackedShift (its steps' length, upright
                                          // pixels) was taken to go on as before while the scene was lost
  bool isKeyframe = false;                // chosen as a keyframe and stored
  std::vector<Unit> units;                // unit boxes reported with this frame
  cv::Mat featureImage;                   // the keyframe at the feature size, until its features exist
  std::vector<cv::KeyPoint> keypoints;    // features, in upright full-resolution pixels
  cv::Mat descriptors;                    // row k describes keypoints[k]
  bool isProcessed = false;               // features computed

  // What tracking the next frame needs of this one: the numbers, the paths, the thumbnail
  // (pixels shared), the corners and the scene's motion.
  Frame clone() const;
};

// The frame's size once turned upright: width and height swap for orientation 90.
cv::Size uprightSize(const Frame& frame);

// The upright frame's corners (0, 0), (w, 0), (w, h), (0, h).
std::vector<cv::Point2f> uprightCorners(const Frame& frame);

}  // namespace lindqor
