#pragma once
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

// One leg of a path: glide to `pose` in `move_s` seconds, then hold it for `hold_s`.
struct Waypoint {
  Pose pose;           // where the leg ends
  double move_s = 1.0; // duration of the glide (minimum jerk: starts and ends at rest)
  double hold_s = 0.0; // duration of the hold still after it
};

// A smooth camera path: a start pose, legs and hand shake. Before 0 and after the last leg
// the planned pose stays put while the shake goes on.
class CameraPath {
 public:
  // Throws Error for a glide that is not positive, a negative hold or a negative shake.
  CameraPath(Pose start, std::vector<Waypoint> legs, Shake shake, std::uint64_t seed,
             std::string name = "custom");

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

  Pose start_;
  std::vector<Waypoint> legs_;
  std::vector<Wave> waves_;  // three per axis, axes in Pose field order
  double duration_s_ = 0.0;
  std::string name_;
};

// Ready-made paths over a scene of the given size.
enum class PathKind {
  PanRight, PanLeft, PanDown, PanUp, StopAndGo, Turn, Zoom, Still, StepRight, BackAndForth
};

// "pan-right", "pan-left", "pan-down", "pan-up", "stop-and-go", "turn", "zoom", "still",
// "step-right", "back-and-forth".
std::string_view pathKindName(PathKind kind);
std::optional<PathKind> parsePathKind(std::string_view name);
std::vector<PathKind> allPathKinds();

// A path of the kind spanning `duration_s`, framed so the view stays on a scene of
// width_mm x height_mm: the view covers about half the scene's height (or width, if
// narrower), pans run from edge to edge, stop-and-go holds four times on its way right.
// step-right holds at its start and then after each of up to four steps to the right of a
// third of the view's width: the spacing at which the video engine asks for its shots.
// back-and-forth pans right two thirds of the way, back to one third, then right to the end.
CameraPath presetPath(PathKind kind, double scene_width_mm, double scene_height_mm,
                      const CameraSpec& camera, double duration_s, std::uint64_t seed,
                      Shake shake = {});

}  // namespace shelfsim
