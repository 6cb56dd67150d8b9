#pragma once
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shelfsim/camera.h"

namespace shelfsim {

// Hand tremor on top of the planned path: a few smooth seeded sinusoids per axis.
struct Shake {
  double rotation_deg = 0.08;   // angular amplitude per axis; 0 for a steady hand
  double translation_mm = 0.5;  // displacement amplitude per axis; 0 for a steady hand
};

// How a leg glides from its start to its end; both start and end at rest.
enum class Glide {
  MinimumJerk,  // speeds up and slows down over the whole leg: a hand moving the phone
  Cruise,       // speeds up over the first 15 %, keeps a steady speed, slows down over the
                // last 15 % (acceleration stays continuous): a robot, or a person walking
};

// One leg of a path: glide to `pose` in `move_s` seconds, then hold it for `hold_s`.
struct Waypoint {
  Pose pose;           // where the leg ends
  double move_s = 1.0; // duration of the glide
  double hold_s = 0.0; // duration of the hold still after it
  Glide glide = Glide::MinimumJerk;
};

// The sway of a phone held by someone walking, on top of the hand shake: once per step up and
// down and along the shelf, once per stride (two steps) towards the shelf and back and turning.
// It grows and fades with the walking speed (none while the path holds still).
struct Gait {
  double step_hz = 1.8;     // steps per second
  double bob_mm = 6.0;      // up and down, once per step
  double surge_mm = 4.0;    // along the shelf, once per step: the pace is never quite even
  double sway_mm = 8.0;     // towards the shelf and back, once per stride
  double yaw_deg = 0.8;     // turning left and right, once per stride
  double pitch_deg = 0.4;   // nodding, once per step
  double roll_deg = 0.6;    // rocking, once per stride
};

// A smooth camera path: a start pose, legs, hand shake and, for a walk, a gait. Before 0 and
// after the last leg the planned pose stays put while the shake goes on.
class CameraPath {
 public:
  // Throws Error for a glide that is not positive, a negative hold or a negative shake or gait.
  CameraPath(Pose start, std::vector<Waypoint> legs, Shake shake, std::uint64_t seed,
             std::string name = "custom", std::optional<Gait> gait = std::nullopt);

  // The pose at time t, shake included.
  Pose at(double t_s) const;

  // Sum of all legs' glides and holds.
  double duration() const { return duration_s_; }

  // A short name for records ("pan-right", "custom").
  const std::string& name() const { return name_; }

 private:
  struct Wave {
    double amplitude, frequency_hz, phase;
  };
  Pose planned(double t_s) const;
  Pose tremor(double t_s) const;
  // The gait's sway at t: zero without a gait or while the path holds still.
  Pose sway(double t_s) const;
  // The planned speed at t as a share of its leg's top speed, 0..1.
  double pace(double t_s) const;

  Pose start_;
  std::vector<Waypoint> legs_;
  std::vector<Wave> waves_;  // three per axis, axes in Pose field order
  std::optional<Gait> gait_;
  std::array<double, 6> gait_phase_{};  // per axis, in Pose field order
  double duration_s_ = 0.0;
  std::string name_;
};

// Ready-made paths over a scene of the given size.
enum class PathKind {
  PanRight, PanLeft, PanDown, PanUp, StopAndGo, Turn, Zoom, Still, StepRight, BackAndForth,
  Robot, Walk
};

// "pan-right", "pan-left", "pan-down", "pan-up", "stop-and-go", "turn", "zoom", "still",
// "step-right", "back-and-forth", "robot", "walk".
std::string_view pathKindName(PathKind kind);
std::optional<PathKind> parsePathKind(std::string_view name);
std::vector<PathKind> allPathKinds();

// Where a preset path keeps the camera.
struct Framing {
  double distance_mm = 0.0;  // from the front plane; 0: the view of the deepest plane covers
                             // half the scene's height (or width, when that is tighter)
  double depth_mm = 0.0;     // the deepest plane the view must stay inside the scene on
                             // (a shelf's back wall); 0 for a flat scene
};

// A path of the kind spanning `duration_s`, framed so the view stays on a scene of
// width_mm x height_mm. Every kind but turn moves the camera without turning it (pans
// translate along the scene, zoom towards it), so a scene with depth shows parallax; turn
// turns it in place, which shows none. Pans run from edge to edge, stop-and-go holds four
// times on its way right. step-right holds at its start and then after each of up to four
// steps to the right of a third of the view's width: the spacing at which the video engine
// asks for its shots. back-and-forth pans right two thirds of the way, back to one third,
// then right to the end. robot drives from the left edge to the right one at a steady speed
// (Glide::Cruise), steady: no shake whatever `shake` says. walk is a person walking the same
// way with the phone in hand: cruising with a Gait, and `shake`.
// Throws Error for a bad camera or scene size, or when the view of the plane framing.depth_mm
// deep does not fit inside the scene across the path's way.
CameraPath presetPath(PathKind kind, double scene_width_mm, double scene_height_mm,
                      const CameraSpec& camera, double duration_s, std::uint64_t seed,
                      Shake shake = {}, Framing framing = {});

}  // namespace shelfsim
