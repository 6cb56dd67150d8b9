#include "shelfsim/simulation.h"

#include <algorithm>
#include <cmath>
#include <string>

#include <opencv2/imgproc.hpp>

#include "shelfsim/correspondence.h"
#include "shelfsim/error.h"
#include "shelfsim/nv12.h"

namespace shelfsim {
namespace {

void validateCounts(int frames, double motion_rate_hz) {
  if (frames < 1) throw Error("a recording needs at least one frame");
  if (!(motion_rate_hz > 0) || !std::isfinite(motion_rate_hz))
    throw Error("the motion sample rate must be positive");
}

Simulation build(const SimulationSpec& spec) {
  // Cheap checks first: a bad flag should not wait for a scene to be painted.
  validate(spec.camera);
  validateCounts(spec.frames, spec.motion_rate_hz);
  if (!spec.scene_photo.empty() && !spec.blank_band.empty())
    throw Error("a blank band is painted on generated shelves only, not on a photo");
  if (!spec.scene_photo.empty() && (!spec.scene.depth.flat() || spec.scene.facings != 1))
    throw Error("depth and repeated facings belong to generated shelves only, not to a photo");
  Scene scene = spec.scene_photo.empty() ? Scene::shelf(spec.seed, spec.scene, spec.blank_band)
                                         : Scene::photo(spec.scene_photo, spec.photo_width_mm);
  const double duration = (spec.frames - 1) / spec.camera.fps;
  const Framing framing{spec.distance_mm, scene.hasDepth() ? scene.depth().wall_mm : 0.0};
  CameraPath path = presetPath(spec.path, scene.widthMm(), scene.heightMm(), spec.camera,
                               duration, spec.seed, spec.shake, framing);
  Simulation simulation(std::move(scene), spec.camera, std::move(path), spec.frames, spec.seed,
                        spec.motion_rate_hz);
  if (spec.passer_by.empty()) return simulation;
  return simulation.withOccluder(
      passerBy(simulation.path(), spec.camera, spec.passer_by, spec.seed));
}

}  // namespace

Simulation::Simulation(const SimulationSpec& spec) : Simulation(build(spec)) {}

Simulation::Simulation(Scene scene, CameraSpec camera, CameraPath path, int frames,
                       std::uint64_t seed, double motion_rate_hz)
    : scene_(std::move(scene)),
      camera_(camera),
      path_(std::move(path)),
      frames_(frames),
      seed_(seed),
      motion_rate_hz_(motion_rate_hz) {
  validate(camera_);
  validateCounts(frames_, motion_rate_hz_);
}

Simulation Simulation::withOccluder(const Occluder& occluder) const {
  // One texel per frame pixel where the camera stands when the crossing starts.
  const Pose at_start = path_.at(occluder.crossing.from_s);
  const double gap_mm = std::max(at_start.distance_mm - occluder.depth_mm, 1.0);
  Simulation with = *this;
  with.occluder_.emplace(occluder, focalLength(camera_) / gap_mm);
  return with;
}

Frame Simulation::frame(int i) const {
  if (i < 0 || i >= frames_)
    throw Error("frame " + std::to_string(i) + " is outside 0.." + std::to_string(frames_ - 1));
  Frame f;
  f.index = i;
  f.t_s = i / camera_.fps;
  f.pose = path_.at(f.t_s);
  f.frame_from_scene = frameFromScene(camera_, f.pose);
  return f;
}

cv::Mat Simulation::render(const Frame& frame) const {
  cv::Mat image = scene_.render(camera_, frame.pose);
  if (occluder_) occluder_->draw(image, camera_, frame.pose, frame.t_s);
  return image;
}

cv::Mat Simulation::blankMask(const Frame& frame) const {
  cv::Mat mask = scene_.blankMask(camera_, frame.pose);
  if (occluder_) mask.setTo(0, occluderMask(frame));
  return mask;
}

cv::Mat Simulation::layerMap(const Frame& frame) const {
  cv::Mat ids = scene_.layerMap(camera_, frame.pose);
  if (occluder_) ids.setTo(kOccluderLayer, occluderMask(frame));
  return ids;
}

cv::Mat Simulation::depthMap(const Frame& frame) const {
  cv::Mat depth = scene_.depthMap(camera_, frame.pose);
  if (occluder_) depth.setTo(-occluder_->occluder().depth_mm, occluderMask(frame));
  return depth;
}

cv::Mat Simulation::occluderMask(const Frame& frame) const {
  if (!occluder_) return cv::Mat::zeros(camera_.height, camera_.width, CV_8UC1);
  return occluder_->mask(camera_, frame.pose, frame.t_s);
}

cv::Mat Simulation::renderBgra(const Frame& frame) const {
  cv::Mat bgra;
  cv::cvtColor(render(frame), bgra, cv::COLOR_BGR2BGRA);
  return bgra;
}

cv::Mat Simulation::renderNv12(const Frame& frame) const { return nv12FromBgr(render(frame)); }

cv::Matx33d Simulation::frameBFromFrameA(int a, int b) const {
  return shelfsim::frameBFromFrameA(frame(a).frame_from_scene, frame(b).frame_from_scene);
}

cv::Matx33d Simulation::frameBFromFrameA(int a, int b, double depth_mm) const {
  return shelfsim::frameBFromFrameA(frameFromPlane(camera_, frame(a).pose, depth_mm),
                                    frameFromPlane(camera_, frame(b).pose, depth_mm));
}

std::optional<cv::Point2d> Simulation::trueMatch(int a, int b, cv::Point2d pixel_a) const {
  const Frame fa = frame(a), fb = frame(b);
  const std::optional<cv::Point2d> match =
      shelfsim::trueMatch(scene_, camera_, fa.pose, fb.pose, pixel_a);
  if (!match || !occluder_) return match;
  // Hidden when the occluder covers any part of the pixel the point falls in, in either frame.
  auto covered = [&](const Frame& f, cv::Point2d p) {
    const cv::Point pixel(int(std::lround(p.x)), int(std::lround(p.y)));
    const cv::Mat mask = occluderMask(f);
    return cv::Rect({}, mask.size()).contains(pixel) && mask.at<uchar>(pixel) != 0;
  };
  if (covered(fa, pixel_a) || covered(fb, *match)) return std::nullopt;
  return match;
}

int Simulation::motionSampleCount() const {
  // Sample k sits at k / rate; the tolerance keeps a sample that lands on the last frame.
  const double end = frame(frames_ - 1).t_s;
  return int(std::floor(end * motion_rate_hz_ + 1e-9)) + 1;
}

std::vector<MotionSample> Simulation::motion() const {
  std::vector<MotionSample> samples;
  const int count = motionSampleCount();
  samples.reserve(count);
  // Times from integer counts, never accumulated, so every run lists the same instants.
  for (int k = 0; k < count; ++k) samples.push_back(motionAt(path_, k / motion_rate_hz_));
  return samples;
}

}  // namespace shelfsim
