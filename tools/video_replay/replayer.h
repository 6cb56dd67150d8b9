#pragma once
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "video/cpp/src/TickSource.h"
#include "video/facade/Marvane.h"

namespace video_replay {

// A device-motion sample as the video engine takes it.
struct SensorSample {
  double t_s = 0.0;           // seconds since the recording's start
  std::vector<float> values;  // Marvane::updateSensor's values
};

// The engine's form of a device-motion sample: the attitude matrix row by row (9 values) with a
// gyroscope, else the gravity vector negated so that it points up from the device (3 values; an
// upright portrait phone gives (0, 1, 0)).
SensorSample sensorSample(double t_s, const cv::Vec3d& gravity_g, const cv::Matx33d& attitude,
                          bool gyroscope);

// One frame the engine tracked.
struct TrackedFrame {
  int frame = 0;              // camera frame index
  double t_s = 0.0;           // its time
  int code = 0;               // Marvane::track's answer
  std::vector<float> status;  // the tracking status after it
  double seconds = 0.0;       // wall time the track call took
};

// One stitch of a held shot.
struct StitchedShot {
  int frame = 0;         // camera frame whose tracking held the shot
  int code = 0;          // Marvane::stitch's answer
  std::string path;      // the shot's JPEG file after a successful stitch
  double seconds = 0.0;  // wall time the stitch call took
};

// Plays a recording into the process's video engine the way the video screen does: sensor samples
// up to each camera frame's time, every trackEvery-th frame tracked at its own time (the engine's
// clock follows the recording), and a stitch whenever the status says a shot is held. The engine
// must be initialised and its task started by the caller.
class Replayer {
 public:
  struct Options {
    int trackEvery = 3;    // the video screen analyses every third camera frame
    int panoWidth = 2000;  // canvas size the engine was initialised with
    int panoHeight = 2000;
    bool stitchHeldShots = true;  // false: the caller decides what to do with a held shot
  };

  // Installs the replay's clock in the engine; the destructor gives the engine its steady clock back.
  Replayer(std::vector<SensorSample> samples, Options options);
  ~Replayer();
  Replayer(const Replayer&) = delete;
  Replayer& operator=(const Replayer&) = delete;

  // Camera frame `index`, taken at t_s: passes on the sensor samples up to t_s and, for a frame the
  // screen analyses, tracks nv12() and (unless told not to) stitches a held shot. The frame tracked,
  // or null.
  const TrackedFrame* feed(int index, double t_s, const std::function<cv::Mat()>& nv12);

  const std::vector<TrackedFrame>& frames() const { return frames_; }
  const std::vector<StitchedShot>& shots() const { return shots_; }
  // The panorama and the close-up view as RGBA, as the last successful stitch or deletion drew them.
  const std::vector<std::uint8_t>& pano() const { return pano_; }
  const std::vector<std::uint8_t>& roi() const { return roi_; }
  Marvane& engine() { return engine_; }

 private:
  Marvane engine_;
  std::shared_ptr<Retail::ManualTickSource> clock_;
  std::vector<SensorSample> samples_;
  std::size_t nextSample_ = 0;  // first sample not yet passed on
  Options options_;
  std::vector<TrackedFrame> frames_;
  std::vector<StitchedShot> shots_;
  std::vector<std::uint8_t> pano_;
  std::vector<std::uint8_t> roi_;
};

}  // namespace video_replay
