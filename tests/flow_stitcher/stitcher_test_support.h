// Shared pieces of the stitcher tests: what the engine's callbacks reported, configurations,
// simulated shelf pans as the phone's camera delivers them, and frame records.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "flow/src/common/records.h"
#include "shelfsim/camera.h"
#include "shelfsim/scene.h"
#include "shelfsim/simulation.h"

namespace flowtest {

// One delivered result, copied inside the callback.
struct Delivered {
  std::string panoramaPath;             // panorama JPEG
  cv::Size panoramaSize;                // as reported
  float score = 0.0f;                   // as reported
  cv::Size featureSize;                 // as reported
  std::vector<cv::Matx33d> homographies;  // pano_from_kf per keyframe
  std::thread::id thread;               // where the callback ran
};

// One reported error code and where it was reported.
struct Reported {
  int code = 0;            // ErrorCode
  std::thread::id thread;  // where the callback ran
};

// The engine's plain callbacks carry no context, so they report into this process-wide log.
class CallbackLog {
 public:
  static void onReset();
  static void onResult(StitchOutput* output);
  static void onError(ErrorCode code);

  // Forgets everything reported so far.
  static void clear();
  static std::vector<Delivered> results();
  static std::vector<Reported> errors();
  // The codes reported, in order.
  static std::vector<int> codes();
  static int resets();
};

// The shipped configuration with `changes` applied, as JSON text.
std::string configJson(const nlohmann::json& changes = nlohmann::json::object());

// A camera panning along a shelf: every frame rendered upright, kept as the phone's NV12 buffer
// (landscape, to be turned 90 degrees clockwise), with its ground truth.
class ShelfPan {
 public:
  // `frames` frames of `camera` at the poses `start` + k * `step`, field by field.
  ShelfPan(const shelfsim::Scene& scene, const shelfsim::CameraSpec& camera, const shelfsim::Pose& start,
           const shelfsim::Pose& step, int frames);
  // Every frame of a simulated recording, passers-by included; the truth is the shelf's.
  explicit ShelfPan(const shelfsim::Simulation& simulation);
  // Appends the frames of another pan, over another scene if need be.
  void append(const ShelfPan& other);

  int size() const { return static_cast<int>(nv12_.size()); }
  const cv::Mat& nv12(int i) const { return nv12_[i]; }
  const cv::Matx33d& frameFromScene(int i) const { return frame_from_scene_[i]; }
  // Homography taking frame a's upright pixels to frame b's.
  cv::Matx33d frameBFromFrameA(int a, int b) const;
  const shelfsim::CameraSpec& camera() const { return camera_; }

 private:
  shelfsim::CameraSpec camera_;
  std::vector<cv::Mat> nv12_;                  // landscape NV12 buffers
  std::vector<cv::Matx33d> frame_from_scene_;  // upright frame pixels from scene millimetres
};

// A frame record over `nv12` (not copied; the record does not own it): format 1, orientation 90.
FrameDataInput nv12Input(const cv::Mat& nv12, int64_t timestamp);

// A zeroed answer record that frees its box array when it goes.
struct Answer {
  Answer() { FrameOutput_Init(&record); }
  ~Answer() { FrameOutput_Free(&record); }
  Answer(const Answer&) = delete;
  Answer& operator=(const Answer&) = delete;
  FrameDataOutput record;
};

// A fresh folder per test, removed afterwards.
class ScratchFolder {
 public:
  ScratchFolder();
  ~ScratchFolder();
  const std::string& path() const { return path_; }
  // Names of the files in the folder, sorted.
  std::vector<std::string> files() const;

 private:
  std::string path_;
};

}  // namespace flowtest
