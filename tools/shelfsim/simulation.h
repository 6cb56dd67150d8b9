#pragma once
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/motion.h"
#include "shelfsim/occluder.h"
#include "shelfsim/path.h"
#include "shelfsim/scene.h"

namespace shelfsim {

// Everything that decides a recording; one spec always gives the same frames and samples.
struct SimulationSpec {
  std::uint64_t seed = 7;           // scene layout and hand shake
  SceneSpec scene;                  // generated shelf, its depth and facings (ignored with a photo)
  BlankBand blank_band;             // a plain stretch on the generated shelf; none by default
  std::string scene_photo;          // a photo file as the scene; empty for a generated shelf
  double photo_width_mm = 3000.0;   // physical width the photo spans
  CameraSpec camera;                // resolution, frame rate, focal length
  PathKind path = PathKind::PanRight;
  double distance_mm = 0.0;         // camera distance from the front plane; 0: see Framing
  Shake shake;                      // hand tremor
  Crossing passer_by;               // when a passer-by crosses the view (see passerBy); never by default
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

  // The same recording with `occluder` passing in front of the shelf (replacing any other).
  // Throws Error for an occluder without a positive size or depth.
  Simulation withOccluder(const Occluder& occluder) const;

  const Scene& scene() const { return scene_; }
  const CameraSpec& camera() const { return camera_; }
  const CameraPath& path() const { return path_; }
  std::uint64_t seed() const { return seed_; }
  int frameCount() const { return frames_; }
  double motionRateHz() const { return motion_rate_hz_; }
  // The passing occluder, if any.
  const Occluder* occluder() const { return occluder_ ? &occluder_->occluder() : nullptr; }

  // Ground truth of frame i (0 <= i < frameCount()).
  Frame frame(int i) const;

  // The upright BGR image of a frame, the occluder drawn over the shelf.
  cv::Mat render(const Frame& frame) const;

  // 255 where the frame shows the scene's blank band (not hidden by the occluder), else 0.
  cv::Mat blankMask(const Frame& frame) const;

  // What each pixel centre of the frame shows (see Scene::layerMap); kOccluderLayer wherever
  // occluderMask is set.
  cv::Mat layerMap(const Frame& frame) const;

  // Depth behind the front plane of what each pixel centre shows, mm (CV_32F; NaN outside the
  // scene; minus the occluder's depth wherever occluderMask is set: it stands in front).
  cv::Mat depthMap(const Frame& frame) const;

  // 255 wherever the occluder hides any part of the shelf, else 0: elsewhere the frame is
  // exactly the shelf's.
  cv::Mat occluderMask(const Frame& frame) const;

  // The same image as BGRA with opaque alpha, as the photo series' camera hands it over.
  cv::Mat renderBgra(const Frame& frame) const;

  // The same image as the phone's NV12 buffer (landscape; see nv12.h).
  cv::Mat renderNv12(const Frame& frame) const;

  // Homography taking frame a's pixels to frame b's: for the front plane (shelf edges, price
  // rails; the whole scene when it is flat).
  cv::Matx33d frameBFromFrameA(int a, int b) const;

  // The same for points on the plane depth_mm behind the front plane.
  cv::Matx33d frameBFromFrameA(int a, int b, double depth_mm) const;

  // Where the point `pixel_a` (frame a's pixels, sub-pixel) shows up in frame b: the point of
  // the layer it shows, carried by that layer's plane. None when it shows no layer or the
  // occluder in frame a, or lands outside frame b, or a nearer layer or the occluder hides it
  // there.
  std::optional<cv::Point2d> trueMatch(int a, int b, cv::Point2d pixel_a) const;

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
  std::optional<OccluderView> occluder_;
};

}  // namespace shelfsim
