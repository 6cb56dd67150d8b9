#pragma once

#include <array>
#include <cstdint>
#include <string>

#include <opencv2/core.hpp>

namespace IMS {

// What the caller asks of the engine for one frame; the engine receives it as a bare integer.
enum UnitImageAction : int32_t {
  TRACK = 0,        // follow the live view and report the hint box
  SNAP = 1,         // take the frame as the next shot
  DELETE_LAST = 2,  // delete the last shot
  RESET = 3,        // drop the series
  COMPLETE = 4,     // finish the series: the stitching-information text
};

// Frames with a longer side are refused: no phone preview is that large, and the byte counts of
// anything smaller stay far inside every integer type the conversion uses.
inline constexpr int kMaxFrameSide = 8192;

// One camera frame and the action asked for it.
struct _INPUTDATA {
  int32_t width = 0;                  // frame width in pixels
  int32_t height = 0;                 // frame height in pixels
  const unsigned char* data = nullptr;  // rows of exactly width x 4 bytes, B, G, R, A; borrowed for the call
  int32_t action = TRACK;             // a UnitImageAction
  int32_t frameIndex = 0;             // running number, stored with a shot as its frame id
  std::string imageName;              // name stored with a shot (its UUID in the stitching information)
  std::string logTimePrefix;          // text every log line starts with
  std::string logFilePath;            // log file to append to; empty for none
};

// The engine's answer to one frame. The images share their pixels with the engine; `pixelCor`
// points into the engine and stays valid until its next call. The hint fields are written only
// when `isValidHintLines` is 1 and otherwise keep what the record held.
struct _OUTPUTDATA {
  int32_t action = TRACK;            // the action performed
  cv::Mat panorama;                  // all shots, red, green, blue, at most 2000 on the longer side; empty without
  cv::Mat validImage;                // the working frame of the last registered track; empty when lost
  std::string logString;             // what the action did; empty for track
  int32_t isValidHintLines = 0;      // 1 when the hint fields below describe a hint box
  int32_t hintLinesWidth = 0;        // width of the frame the hint box lies in (at most 180)
  int32_t hintLinesHeight = 0;       // height of that frame
  int32_t p1x = 0, p1y = 0;          // hint box corners in that frame, in order
  int32_t p2x = 0, p2y = 0;
  int32_t p3x = 0, p3y = 0;
  int32_t p4x = 0, p4y = 0;
  int32_t overlap = 0;               // percent of the last shot still in view
  int32_t status = 0;                // 0 when the hint box has a good shape, 1 otherwise
  int32_t bestPovListIndex = -1;     // list position of the point-of-view shot; -1 without panorama
  int32_t frameId = -1;              // frame index of the shot this call took; -1 otherwise
  cv::Mat homography;                // previous_from_shot (3x3 CV_32F, 180-wide frame) of that shot; else empty
  std::array<float, 9> homo{};       // `homography` row by row; zeros when it is empty
  const int32_t* pixelCor = nullptr;  // that shot's correspondences: x, y in the shot, x, y in the previous one
  int32_t pixelCorLen = 0;           // number of values behind pixelCor
  std::string stitchingInfo;         // stitching-information text of the last COMPLETE
  int32_t bestPOV = -1;              // frame index of the point-of-view shot; -1 without panorama
};

}  // namespace IMS
