#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace Retail {
class Stitcher;
}

// The video engine's facade: every Marvane drives the process's one Retail::Stitcher and
// returns what it returns, Retail::StitchError codes for the integer results.
//
// Threads: updateSensor and shootManually may be called from any thread at any time; every other
// call must be serialised by the caller (the capture queue).
class Marvane {
 public:
  Marvane();

  // Initialises the engine: default configuration with the two sensor flags, the three model paths
  // (kept, not used), the panorama, preview (portrait) and working sizes, NV12 frames.
  // 0, 302, 303, 304, 306 (sizes the engine cannot work with), 307 or 313.
  int init(const std::string& modelPath, const std::string& planogModelPath,
           const std::string& superPointModelPath, bool withGyroscope, bool withGravity,
           std::int32_t panoWidth, std::int32_t panoHeight, std::int32_t previewWidth,
           std::int32_t previewHeight, std::int32_t configWidth, std::int32_t configHeight);
  // Ends the task and releases the engine's parts until the next init.
  void free();
  // Opens a task on a folder in free or grid mode. 0, 300, 310, 311 or 312.
  int start(const std::string& folder, bool useFreeMode);
  // Ends the task.
  void stop();
  // Tracks one landscape NV12 preview frame of previewWidth * previewHeight * 3 / 2 bytes; the
  // frame's code.
  int track(const std::uint8_t* frame);
  // Adds the held shot and draws the panorama and the close-up view into two RGBA buffers of
  // panoWidth * panoHeight * 4 bytes. 0 or 301; 102 when the shot's images do not place it (free
  // mode): the shot is dropped and tracking sends the user back to the last shot (also 200, 300,
  // 310 outside their preconditions).
  int stitch(std::uint8_t* pano, std::uint8_t* panoRoi);
  // Drops the last shot and redraws both buffers. 202 on success, 203 or 301.
  int deleteLastImage(std::uint8_t* pano, std::uint8_t* panoRoi);
  // A gravity vector (3 floats, pointing up from the device) or a rotation matrix (9 floats);
  // false when the engine refuses it.
  bool updateSensor(std::span<const float> values);
  // The status of the last tracked frame with its length: 1, 27 or 29 values, none before the first.
  std::vector<float> getTrackingStatus();
  // The code's text in English, or in Chinese when inChinease is set.
  std::string errorMessage(int code, bool inChinease);
  // Full path of the last shot's JPEG file, or empty.
  std::string getLastImagePath();
  // Frames per second of the feature front end on an image file; 0 when it cannot be measured.
  double evaluateFPS(const std::string& path);
  // Asks for the next shot at the current position.
  void shootManually();

 private:
  Retail::Stitcher& mEngine;  // the process's one engine
};
