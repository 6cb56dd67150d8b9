#include "video_replay/replayer.h"

#include <chrono>

#include "video/cpp/src/Stitcher.h"
#include "video/cpp/src/TrackingStatus.h"

namespace video_replay {
namespace {

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
  return std::chrono::duration<double>(Clock::now() - start).count();
}

}  // namespace

SensorSample sensorSample(double t_s, const cv::Vec3d& gravity_g, const cv::Matx33d& attitude,
                          bool gyroscope) {
  SensorSample sample{t_s, {}};
  if (gyroscope) {
    for (double m : attitude.val) sample.values.push_back(static_cast<float>(m));
  } else {
    for (int i = 0; i < 3; ++i) sample.values.push_back(static_cast<float>(-gravity_g[i]));
  }
  return sample;
}

Replayer::Replayer(std::vector<SensorSample> samples, Options options)
    : clock_(std::make_shared<Retail::ManualTickSource>()),
      samples_(std::move(samples)),
      options_(options),
      pano_(static_cast<std::size_t>(options.panoWidth) * options.panoHeight * 4),
      roi_(pano_.size()) {
  Retail::Stitcher::shared().setTickSource(clock_);
}

Replayer::~Replayer() { Retail::Stitcher::shared().setTickSource(nullptr); }

const TrackedFrame* Replayer::feed(int index, double t_s, const std::function<cv::Mat()>& nv12) {
  for (; nextSample_ < samples_.size() && samples_[nextSample_].t_s <= t_s; ++nextSample_) {
    engine_.updateSensor(samples_[nextSample_].values);
  }
  if (index % options_.trackEvery != 0) return nullptr;

  using Index = Retail::TrackingStatusIndex;
  const cv::Mat buffer = nv12();
  clock_->setSeconds(t_s);
  TrackedFrame& tracked = frames_.emplace_back();
  tracked.frame = index;
  tracked.t_s = t_s;
  const Clock::time_point trackStart = Clock::now();
  tracked.code = engine_.track(buffer.data);
  tracked.seconds = secondsSince(trackStart);
  tracked.status = engine_.getTrackingStatus();
  const std::vector<float>& status = tracked.status;
  if (options_.stitchHeldShots && status.size() > Index::shotReady && status[Index::tracked] == 1 &&
      status[Index::shotReady] == 1) {
    StitchedShot& shot = shots_.emplace_back();
    shot.frame = index;
    const Clock::time_point stitchStart = Clock::now();
    shot.code = engine_.stitch(pano_.data(), roi_.data());
    shot.seconds = secondsSince(stitchStart);
    if (shot.code == 0) shot.path = engine_.getLastImagePath();
  }
  return &tracked;
}

}  // namespace video_replay
