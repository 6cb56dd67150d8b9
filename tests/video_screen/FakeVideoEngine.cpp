#include "video_screen/FakeVideoEngine.h"

#include <fstream>

#include <opencv2/imgcodecs.hpp>

#include "capture_overlays/TrackingStatus.h"

namespace vantelle::test {

std::vector<float> trackedStatus(float code, bool shotReady, float progress) {
  std::vector<float> status = overlay_test::trackedStatus(code, progress);
  status[2] = shotReady ? 1 : 0;  // the frame waits to be stitched as a shot
  status[6] = 12;                 // tolerance
  status[25] = 96;                // current centre x
  return status;
}

std::vector<float> lostStatus() { return {0}; }

void FakeVideoEngine::answerInit(int code) {
  const std::lock_guard lock(mutex_);
  initAnswer_ = code;
}

void FakeVideoEngine::answerStitch(int code) {
  const std::lock_guard lock(mutex_);
  stitchAnswer_ = code;
}

void FakeVideoEngine::answerDelete(int code) {
  const std::lock_guard lock(mutex_);
  deleteAnswer_ = code;
}

void FakeVideoEngine::queueStatuses(std::vector<std::vector<float>> statuses) {
  const std::lock_guard lock(mutex_);
  for (auto& status : statuses) statuses_.push_back(std::move(status));
}

void FakeVideoEngine::writeInfo(std::string text) {
  const std::lock_guard lock(mutex_);
  info_ = std::move(text);
}

FakeVideoEngine::Record FakeVideoEngine::record() const {
  const std::lock_guard lock(mutex_);
  return record_;
}

int FakeVideoEngine::init(const std::string&, const std::string&, const std::string&, bool withGyroscope,
                          bool withGravity, std::int32_t panoWidth, std::int32_t panoHeight, std::int32_t previewWidth,
                          std::int32_t previewHeight, std::int32_t configWidth, std::int32_t configHeight) {
  const std::lock_guard lock(mutex_);
  record_.inits.push_back({previewWidth, previewHeight, withGyroscope, withGravity, panoWidth, panoHeight, configWidth,
                           configHeight});
  return initAnswer_;
}

void FakeVideoEngine::free() {
  const std::lock_guard lock(mutex_);
  ++record_.frees;
}

int FakeVideoEngine::start(const std::string& folder, bool) {
  const std::lock_guard lock(mutex_);
  record_.starts.push_back(folder);
  record_.photos.clear();
  folder_ = folder;
  return 0;
}

void FakeVideoEngine::stop() {
  const std::lock_guard lock(mutex_);
  ++record_.stops;
}

int FakeVideoEngine::track(const std::uint8_t* frame) {
  const std::lock_guard lock(mutex_);
  ++record_.tracks;
  if (record_.inits.empty()) return 310;
  const Init& init = record_.inits.back();
  record_.lastFrame.assign(frame, frame + std::size_t(init.previewWidth) * init.previewHeight * 3 / 2);
  if (statuses_.empty()) {
    status_ = trackedStatus();
  } else {
    status_ = std::move(statuses_.front());
    statuses_.pop_front();
  }
  return status_.size() > 1 ? static_cast<int>(status_[1]) : 101;
}

std::vector<float> FakeVideoEngine::getTrackingStatus() {
  const std::lock_guard lock(mutex_);
  return status_;
}

int FakeVideoEngine::stitch(std::uint8_t*, std::uint8_t*) {
  const std::lock_guard lock(mutex_);
  ++record_.stitches;
  if (stitchAnswer_ != 0) return stitchAnswer_;
  record_.photos.push_back(folder_ + "shot" + std::to_string(record_.stitches) + ".jpg");
  writeTaskFiles();
  return 0;
}

int FakeVideoEngine::deleteLastImage(std::uint8_t*, std::uint8_t*) {
  const std::lock_guard lock(mutex_);
  ++record_.deletions;
  if (deleteAnswer_ != 202) return deleteAnswer_;
  if (record_.photos.size() < 2) return 203;
  record_.photos.pop_back();
  writeTaskFiles();
  return 202;
}

void FakeVideoEngine::writeTaskFiles() {
  const auto shade = static_cast<double>(std::min<std::size_t>(record_.photos.size() * 40, 255));
  cv::imwrite(folder_ + "preview.jpg", cv::Mat(20, 40, CV_8UC3, cv::Scalar(shade, 80, 255 - shade)));
  std::ofstream(folder_ + "info.json", std::ios::binary) << info_;
}

std::string FakeVideoEngine::getLastImagePath() {
  const std::lock_guard lock(mutex_);
  return record_.photos.empty() ? "" : record_.photos.back();
}

std::string FakeVideoEngine::errorMessage(int code, bool inChinease) {
  return (inChinease ? "引擎 " : "engine text ") + std::to_string(code);
}

bool FakeVideoEngine::updateSensor(const platform::DeviceMotion&, bool) {
  const std::lock_guard lock(mutex_);
  ++record_.sensorUpdates;
  return true;
}

}  // namespace vantelle::test
