#include "shelfsim/path.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>
#include <string>

#include "shelfsim/error.h"

namespace shelfsim {
namespace {

constexpr int kAxes = 6;  // x, y, distance, yaw, pitch, roll
constexpr int kWavesPerAxis = 3;

std::array<double*, kAxes> axesOf(Pose& p) {
  return {&p.x_mm, &p.y_mm, &p.distance_mm, &p.yaw, &p.pitch, &p.roll};
}

// Minimum-jerk profile: position, velocity and acceleration are continuous, so the
// motion samples stay smooth across the ends of a leg.
double minimumJerk(double s) { return s * s * s * (10.0 + s * (-15.0 + 6.0 * s)); }
// Its speed as a share of its top speed (reached halfway).
double minimumJerkPace(double s) { return 16.0 * s * s * (1.0 - s) * (1.0 - s); }
// The integral of minimumJerk from 0 to u.
double minimumJerkArea(double u) { return u * u * u * u * (2.5 + u * (-3.0 + u)); }

// A cruise speeds up over its first kRamp and slows down over its last kRamp with
// minimum-jerk speed ramps, so acceleration stays continuous, and keeps its top speed between.
constexpr double kRamp = 0.15;

double cruise(double s) {
  // Distance covered at top speed 1 is 1 - kRamp over the whole leg.
  double covered;
  if (s < kRamp) covered = kRamp * minimumJerkArea(s / kRamp);
  else if (s <= 1.0 - kRamp) covered = 0.5 * kRamp + (s - kRamp);
  else covered = (1.0 - kRamp) - kRamp * minimumJerkArea((1.0 - s) / kRamp);
  return covered / (1.0 - kRamp);
}

double cruisePace(double s) {
  if (s < kRamp) return minimumJerk(s / kRamp);
  if (s <= 1.0 - kRamp) return 1.0;
  return minimumJerk((1.0 - s) / kRamp);
}

double progress(Glide glide, double s) {
  return glide == Glide::Cruise ? cruise(s) : minimumJerk(s);
}

Pose blend(Pose a, Pose b, double s) {
  auto from = axesOf(a);
  auto to = axesOf(b);
  for (int i = 0; i < kAxes; ++i) *from[i] += (*to[i] - *from[i]) * s;
  return a;
}

double degrees(double d) { return d * std::numbers::pi / 180.0; }

}  // namespace

CameraPath::CameraPath(Pose start, std::vector<Waypoint> legs, Shake shake, std::uint64_t seed,
                       std::string name, std::optional<Gait> gait)
    : start_(start), legs_(std::move(legs)), gait_(gait), name_(std::move(name)) {
  for (const Waypoint& leg : legs_) {
    if (!(leg.move_s > 0) || !(leg.hold_s >= 0) || !std::isfinite(leg.move_s + leg.hold_s))
      throw Error("each path leg needs a positive glide and a non-negative hold time");
    duration_s_ += leg.move_s + leg.hold_s;
  }
  if (!(shake.rotation_deg >= 0) || !(shake.translation_mm >= 0))
    throw Error("shake amplitudes must not be negative");

  // Tremor between slow sway and physiological shake; weights sum to one per axis so the
  // amplitude is a bound.
  cv::RNG rng(seed ^ 0x5368616b65ull);  // "Shake": a stream apart from the scene's
  for (int axis = 0; axis < kAxes; ++axis) {
    const double amplitude = axis < 3 ? shake.translation_mm : degrees(shake.rotation_deg);
    std::array<double, kWavesPerAxis> weights{};
    double sum = 0;
    for (double& w : weights) sum += (w = rng.uniform(0.5, 1.0));
    for (double w : weights)
      waves_.push_back({amplitude * w / sum, rng.uniform(0.7, 6.0),
                        rng.uniform(0.0, 2.0 * std::numbers::pi)});
  }

  if (gait_) {
    const Gait& g = *gait_;
    for (double v : {g.step_hz, g.bob_mm, g.surge_mm, g.sway_mm, g.yaw_deg, g.pitch_deg,
                     g.roll_deg})
      if (!(v >= 0) || !std::isfinite(v)) throw Error("gait amplitudes and rate must not be negative");
    cv::RNG gait_rng(seed ^ 0x47616974ull);  // "Gait": its own stream, the shake's stays as it was
    for (double& phase : gait_phase_) phase = gait_rng.uniform(0.0, 2.0 * std::numbers::pi);
  }
}

Pose CameraPath::planned(double t_s) const {
  Pose from = start_;
  double t0 = 0;
  for (const Waypoint& leg : legs_) {
    if (t_s < t0) return from;
    if (t_s < t0 + leg.move_s)
      return blend(from, leg.pose, progress(leg.glide, (t_s - t0) / leg.move_s));
    t0 += leg.move_s + leg.hold_s;
    from = leg.pose;
  }
  return from;
}

Pose CameraPath::tremor(double t_s) const {
  Pose p{};
  auto axes = axesOf(p);
  for (int axis = 0; axis < kAxes; ++axis)
    for (int k = 0; k < kWavesPerAxis; ++k) {
      const Wave& w = waves_[axis * kWavesPerAxis + k];
      const double angle = 2.0 * std::numbers::pi * w.frequency_hz * t_s + w.phase;
      *axes[axis] += w.amplitude * std::sin(angle);
    }
  return p;
}

double CameraPath::pace(double t_s) const {
  double t0 = 0;
  for (const Waypoint& leg : legs_) {
    if (t_s < t0) return 0.0;
    if (t_s < t0 + leg.move_s) {
      const double s = (t_s - t0) / leg.move_s;
      return leg.glide == Glide::Cruise ? cruisePace(s) : minimumJerkPace(s);
    }
    t0 += leg.move_s + leg.hold_s;
  }
  return 0.0;
}

Pose CameraPath::sway(double t_s) const {
  Pose p{};
  if (!gait_) return p;
  const double pace_now = pace(t_s);
  if (pace_now <= 0) return p;
  const Gait& g = *gait_;
  const double step = 2.0 * std::numbers::pi * g.step_hz * t_s;
  // Amplitude and cycle (per step: 1, per stride: 0.5) per axis, in Pose field order.
  const std::array<std::pair<double, double>, kAxes> axes{{
      {g.surge_mm, 1.0},
      {g.bob_mm, 1.0},
      {g.sway_mm, 0.5},
      {degrees(g.yaw_deg), 0.5},
      {degrees(g.pitch_deg), 1.0},
      {degrees(g.roll_deg), 0.5},
  }};
  auto out = axesOf(p);
  for (int axis = 0; axis < kAxes; ++axis)
    *out[axis] = pace_now * axes[axis].first * std::sin(axes[axis].second * step + gait_phase_[axis]);
  return p;
}

Pose CameraPath::at(double t_s) const {
  Pose p = planned(t_s);
  Pose shake = tremor(t_s);
  auto out = axesOf(p);
  auto add = axesOf(shake);
  for (int i = 0; i < kAxes; ++i) *out[i] += *add[i];
  if (gait_) {
    Pose walking = sway(t_s);
    auto more = axesOf(walking);
    for (int i = 0; i < kAxes; ++i) *out[i] += *more[i];
  }
  return p;
}

namespace {

constexpr std::array<std::pair<PathKind, std::string_view>, 12> kPathNames{{
    {PathKind::PanRight, "pan-right"},
    {PathKind::PanLeft, "pan-left"},
    {PathKind::PanDown, "pan-down"},
    {PathKind::PanUp, "pan-up"},
    {PathKind::StopAndGo, "stop-and-go"},
    {PathKind::Turn, "turn"},
    {PathKind::Zoom, "zoom"},
    {PathKind::Still, "still"},
    {PathKind::StepRight, "step-right"},
    {PathKind::BackAndForth, "back-and-forth"},
    {PathKind::Robot, "robot"},
    {PathKind::Walk, "walk"},
}};

}  // namespace

std::string_view pathKindName(PathKind kind) {
  for (const auto& [k, name] : kPathNames)
    if (k == kind) return name;
  return "custom";
}

std::optional<PathKind> parsePathKind(std::string_view name) {
  for (const auto& [k, n] : kPathNames)
    if (n == name) return k;
  return std::nullopt;
}

std::vector<PathKind> allPathKinds() {
  std::vector<PathKind> kinds;
  for (const auto& entry : kPathNames) kinds.push_back(entry.first);
  return kinds;
}

CameraPath presetPath(PathKind kind, double scene_width_mm, double scene_height_mm,
                      const CameraSpec& camera, double duration_s, std::uint64_t seed,
                      Shake shake, Framing framing) {
  validate(camera);
  if (!(scene_width_mm > 0) || !(scene_height_mm > 0))
    throw Error("scene size must be positive");
  if (!(framing.distance_mm >= 0) || !(framing.depth_mm >= 0) ||
      !std::isfinite(framing.distance_mm + framing.depth_mm))
    throw Error("the camera distance and the framed depth must not be negative");
  const double f = focalLength(camera);
  const double span = std::max(duration_s, 1.0 / camera.fps);

  // The view (millimetres per millimetre of distance) of the deepest plane covers half the
  // scene's height, or half its width when that is the tighter side, unless told the distance.
  const double view_w = camera.width / f, view_h = camera.height / f;
  const double covering = 0.5 * std::min(scene_height_mm / view_h, scene_width_mm / view_w);
  const double distance =
      framing.distance_mm > 0 ? framing.distance_mm : covering - framing.depth_mm;
  if (!(distance > 0))
    throw Error("a scene this small cannot be framed with planes that deep; give a camera "
                "distance or a larger scene");
  const double seen = distance + framing.depth_mm;  // from the camera to the deepest plane
  const double half_w = 0.5 * view_w * seen, half_h = 0.5 * view_h * seen;
  const double margin_x = 0.03 * scene_width_mm, margin_y = 0.03 * scene_height_mm;
  const double left = half_w + margin_x, right = scene_width_mm - half_w - margin_x;
  const double top = half_h + margin_y, bottom = scene_height_mm - half_h - margin_y;
  const double cx = scene_width_mm / 2, cy = scene_height_mm / 2;
  const bool stays = kind == PathKind::Turn || kind == PathKind::Zoom || kind == PathKind::Still;
  if (!stays && (right < left || bottom < top))
    throw Error("the view from " + std::to_string(int(std::lround(distance))) +
                " mm does not fit inside the scene; make the scene larger or the camera nearer");

  auto at = [&](double x, double y) { return Pose{x, y, distance, 0, 0, 0}; };
  const std::string name(pathKindName(kind));
  auto path = [&](Pose start, std::vector<Waypoint> legs) {
    return CameraPath(start, std::move(legs), shake, seed, name);
  };
  // Legs of equal length over the whole span.
  auto evenly = [&](std::vector<Pose> poses, double hold_share = 0.0) {
    std::vector<Waypoint> legs;
    const double leg = span / double(poses.size());
    for (const Pose& p : poses) legs.push_back({p, leg * (1 - hold_share), leg * hold_share});
    return legs;
  };

  switch (kind) {
    case PathKind::PanRight: return path(at(left, cy), evenly({at(right, cy)}));
    case PathKind::PanLeft: return path(at(right, cy), evenly({at(left, cy)}));
    case PathKind::PanDown: return path(at(cx, top), evenly({at(cx, bottom)}));
    case PathKind::PanUp: return path(at(cx, bottom), evenly({at(cx, top)}));
    case PathKind::StopAndGo: {
      std::vector<Pose> stops;
      for (int i = 1; i <= 4; ++i) stops.push_back(at(left + (right - left) * i / 4.0, cy));
      return path(at(left, cy), evenly(stops, 0.4));
    }
    case PathKind::Turn: {
      const Pose c = at(cx, cy);
      auto turned = [&](double yaw, double pitch, double roll) {
        Pose p = c;
        p.yaw = degrees(yaw), p.pitch = degrees(pitch), p.roll = degrees(roll);
        return p;
      };
      return path(c, evenly({turned(10, 0, 0), turned(-10, 0, 0), turned(0, 8, 0),
                             turned(0, -8, 0), turned(0, 0, 10), turned(0, 0, -10), c}));
    }
    case PathKind::Zoom: {
      Pose near = at(cx, cy), far = at(cx, cy);
      near.distance_mm *= 0.6;
      far.distance_mm *= 1.4;
      return path(at(cx, cy), evenly({near, far, at(cx, cy)}));
    }
    case PathKind::Still: return path(at(cx, cy), evenly({at(cx, cy)}));
    case PathKind::StepRight: {
      // The first leg stays put, so the walk starts with a hold like every later stop.
      const double step = 2 * half_w / 3;
      const int steps = std::min(4, int((right - left) / step));
      std::vector<Pose> stops{at(left, cy)};
      for (int i = 1; i <= steps; ++i) stops.push_back(at(left + step * i, cy));
      return path(at(left, cy), evenly(stops, 0.5));
    }
    case PathKind::BackAndForth: {
      const double third = (right - left) / 3;
      return path(at(left, cy),
                  evenly({at(left + 2 * third, cy), at(left + third, cy), at(right, cy)}));
    }
    case PathKind::Robot:
      return CameraPath(at(left, cy), {{at(right, cy), span, 0.0, Glide::Cruise}}, Shake{0, 0},
                        seed, name);
    case PathKind::Walk:
      return CameraPath(at(left, cy), {{at(right, cy), span, 0.0, Glide::Cruise}}, shake, seed,
                        name, Gait{});
  }
  throw Error("unknown path kind");
}

}  // namespace shelfsim
