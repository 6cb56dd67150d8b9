#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include <opencv2/core.hpp>

#include "photo/cpp/ImagesStitchInterface.h"
#include "photo/cpp/Tracker.h"

namespace IMS {

// The photo engine's one entry: one camera frame and an action per call, answered with a result
// code and an output record. A series starts with RESET; the tracker is created by the first
// other action. Calls must come from one thread at a time.
class ImagesStitch {
 public:
  // The process-wide engine, created on first use and never destroyed.
  static ImagesStitch* getInstance();

  // An engine of its own (tests and tools). Its strict-or-loose draws restart from `seed` at every
  // RESET, so the same frames give the same series every time.
  explicit ImagesStitch(std::uint32_t seed = kDefaultSeed);

  static constexpr std::uint32_t kDefaultSeed = 20240521;

  // Runs `in.action` on the frame and fills `out` (see _OUTPUTDATA): 0 or a StitchResultCode.
  // Frames smaller than 11 pixels on a side, without data or with a side above kMaxFrameSide get
  // kStitchBadFrame and leave `out` untouched, as does a frame to track or snap whose working size
  // differs from the series'.
  int ImagesStitchInterface(const _INPUTDATA& in, _OUTPUTDATA& out);

  // The tracker of the current series; null before its first action and after RESET.
  const Tracker* tracker() const { return m_tracker.get(); }

 private:
  // `out` = the frame as 8-bit red, green, blue, scaled down to 360 wide when wider; kStitchBadFrame
  // when the frame cannot be read.
  static int ConvertImgBufferToMat(const _INPUTDATA& in, cv::Mat& out);

  // Whether a frame of `working` size can be tracked or snapped in the current series: registration
  // compares frames pixel for pixel, so a series keeps its size until its last shot is gone.
  bool fitsTheSeries(int action, cv::Size working) const;

  // Dispatches the action against the tracker after clearing the per-call fields of `internal`.
  int RunCurrentFrame(const _INPUTDATA& in, _OUTPUTDATA& internal);

  // The hint fields of `internal` from the tracker, when `validImage` exists and the tracker has a box.
  void outputValidImage(const cv::Mat& validImage, _OUTPUTDATA& internal) const;

  // Copies `internal` into `out`; the hint fields only when they are valid.
  static void UpdateOutputData(_OUTPUTDATA& out, const _OUTPUTDATA& internal);

  // Frame id, relative homography, correspondences and the text of the shot just taken.
  void updateValidSnapInfo(_OUTPUTDATA& internal);

  // The stitching-information text of the series so far.
  void updateStitchingInfo(_OUTPUTDATA& internal) const;

  // Writes the log line that sums up a call.
  static void logResult(int result, const _OUTPUTDATA& out);

  std::uint32_t m_seed;                // where the strict-or-loose draws start at RESET
  TrackingMemory m_memory;             // survives RESET, as the failure counters always have
  std::unique_ptr<Tracker> m_tracker;  // the current series; null before its first action
  cv::Mat m_working;                   // this call's frame, red, green, blue, at most 360 wide
  cv::Mat m_last_track;                // the frame of the last registered track; empty when lost
  _OUTPUTDATA m_internal;              // the answer being built; keeps hint and stitching text across calls
  std::vector<int32_t> m_pixel_cor;    // the last shot's correspondences, behind m_internal.pixelCor
};

}  // namespace IMS
