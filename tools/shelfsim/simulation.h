#pragma once
#include <cstdint>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/motion.h"
#include "shelfsim/path.h"
#include "shelfsim/scene.h"

namespace shelfsim {

// Everything that decides a recording; one spec always gives the same frames and samples.
struct SimulationSpec {
  std::uint64_t seed = 7;           // scene layout and hand shake
  SceneSpec scene;                  // generated shelf (ignored with a photo)
  std::string scene_photo;          // a photo file as the scene; empty for a generated shelf
  double photo_width_mm = 3000.0;   // physical width the photo spans
  CameraSpec camera;                // resolution, frame rate, focal length
  PathKind path = PathKind::PanRight;
  Shake shake;                      // hand tremor
  int frames = 90;                  // number of frames
  double motion_rate_hz = 100.0;    // device-motion samples per second
};

// Ground truth of one frame.
struct Frame {
  int index = 0;                  // 0-based
  double t_s = 0.0;               // index / fps
  Pose pose;                      // camera pose, shake included
  cv::Matx33d frame_from_scene;   // scene millimetres to frame pixels
};

// A camera moving along a path in front of a scene: frames with ground truth, rendered on
// demand, and the phone's motion samples.
class Simulation {
 public:
  // Throws Error for bad sizes, rates or a photo that cannot be read.
  explicit Simulation(const SimulationSpec& spec);
  Simulation(Scene scene, CameraSpec camera, CameraPath path, int frames,
             std::uint64_t seed = 0, double motion_rate_hz = 100.0);

  const Scene& scene() const { return scene_; }
  const CameraSpec& camera() const { return camera_; }
  const CameraPath& path() const { return path_; }
  std::uint64_t seed() const { return seed_; }
  int frameCount() const { return frames_; }
  double motionRateHz() const { return motion_rate_hz_; }

  // Ground truth of frame i (0 <= i < frameCount()).
  Frame frame(int i) const;

  // The upright BGR image of a frame.
  cv::Mat render(const Frame& frame) const;

  // The same image as BGRA with opaque alpha, as the photo series' camera hands it over.
  cv::Mat renderBgra(const Frame& frame) const;

  // The same image as the phone's NV12 buffer (landscape; see nv12.h).
  cv::Mat renderNv12(const Frame& frame) const;

  // Homography taking frame a's pixels to frame b's.
  cv::Matx33d frameBFromFrameA(int a, int b) const;

  // Motion samples at motionRateHz() from 0 up to the last frame's time.
  std::vector<MotionSample> motion() const;

  // How many samples motion() returns.
  int motionSampleCount() const;

 private:
  Scene scene_;
  CameraSpec camera_;
  CameraPath path_;
  int frames_;
  std::uint64_t seed_;
  double motion_rate_hz_;
};

}  // namespace shelfsim
