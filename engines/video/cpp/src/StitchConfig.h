#pragma once

#include <string>

namespace Retail {

// Settings of the video engine, copied into the engine at initialisation.
struct StitchConfig {
  bool useFreeMode = true;          // free mode (true) or grid mode (false); set by every task start
  bool useAdjustPov = true;         // free mode: choose the panorama's point of view before rendering
  bool debugMode = false;           // sample-saving mode: frames are saved instead of tracked
  std::string loggerName = "Stitcher";          // name of the task logger
  std::string logFileName = "Stitcher.log.txt"; // log file inside the task folder; empty: console only
  bool logToConsole = false;        // also log to standard output
  int logLevel = 2;                 // 0 trace, 1 debug, 2 info, 3 warning, 4 error, 5 critical, 6 off
  bool withGyroscope = false;       // sensor values are 9-float rotation matrices
  bool withGravity = false;         // sensor values are 3-float gravity vectors
  int maxPitch = 45;                // tilt gate limit for the pitch, degrees
  int maxRoll = 45;                 // tilt gate limit for the roll, degrees
  bool calibrateDistance = true;    // grid mode: spread the distance drift over the first row
  double distanceStep = 0.02;       // largest distance drift per shot that is still spread
  bool calibrateYaw = false;        // grid mode: spread the yaw drift over the first row
  double yawStep = 1.0;             // largest yaw drift per shot that is still spread, degrees
  int panoWidth = 0;                // panorama and region-of-interest canvas width, pixels
  int panoHeight = 0;               // panorama and region-of-interest canvas height, pixels
  int previewWidth = 0;             // portrait preview width (rows of the landscape buffer)
  int previewHeight = 0;            // portrait preview height (columns of the landscape buffer)
  bool useNV12 = false;             // chroma order of the preview buffer: NV12 (true) or NV21
  int width = 240;                  // working width: frames are analysed at this portrait size
  int height = 320;                 // working height
  int gridSize = 10;                // cell size of the keypoint grid, pixels
  int orbFeatures = 200;            // keypoints per frame
  int minKeyPoints = 50;            // fewer keypoints give code 101
  float orbScaleFactor = 1.2f;      // pyramid scale factor
  int orbLevels = 2;                // pyramid levels
  int orbIniThFAST = 20;            // FAST threshold tried first in every cell
  int orbMinThFAST = 7;             // FAST threshold of a cell where the first try found nothing
  int strictHamming = 30;           // descriptor distance limit of the strict match list
  int looseHamming = 50;            // descriptor distance limit of the loose match list
  double ransacThreshold = 3.0;     // inlier distance of the match filter, pixels
  double gridSearchRadius = 10.0;   // grid mode: search radius of matching, pixels
  int filterIterations = 20;        // iterations of the match filter
  int minMatches = 10;              // fewest matches and inliers for a tracked frame
  double gridMinIoU = 0.8;          // grid mode: overlap a tracked frame must exceed
  double freeSearchRadius = 30.0;   // free mode: search radius of matching, pixels
  double freeMinIoU = 0.5;          // free mode: overlap a tracked frame must exceed
  int centerX = 0;                  // width / 2, set by verify; also the thumbnail width
  int centerY = 0;                  // height / 2, set by verify; also the thumbnail height
  double loopMinEcc = 0.8;          // least ECC score of an accepted image alignment
  double loopMinIoU = 0.8;          // least overlap of a loop-closed pose with the tracked one
  int eccIterations = 50;           // iteration limit of ECC alignment
  double eccEpsilon = 0.001;        // convergence limit of ECC alignment
  int lostTimeoutMs = 3000;         // time lost before code 202
  int tolerance = 10;               // distance at which a target counts as reached, pixels
  int pathStep = 0;                 // distance between shot targets, set by verify
  int maxImageNum = 100;            // most shots per task
  double maxYawOffset = 3.0;        // grid mode: yaw tolerance, degrees
  double maxPitchOffset = 10.0;     // grid mode: pitch tolerance against the row's first shot, degrees
  double maxRollOffset = 3.0;       // grid mode: roll tolerance, degrees
  double maxDistanceOffset = 0.1;   // grid mode: tolerance of the relative distance change
  int holdStillMs = 500;            // time the device must be held still for a shot
  double holdStillMinIoU = 0.95;    // least overlap of consecutive frames while holding still
  int jpegQuality = 75;             // quality of the shot JPEGs and "preview.jpg"
  std::string modelPath;            // model file path given to the facade; kept, not used
  std::string planogModelPath;      // planogram model path given to the facade; kept, not used
  std::string superPointModelPath;  // keypoint model path given to the facade; kept, not used

  // Checks the record and fills centerX, centerY and pathStep; returns a StitchError code.
  int verify();
};

}  // namespace Retail
