#include "stitcher_test_support.h"

#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>

#include <gtest/gtest.h>

#include "shelfsim/nv12.h"

namespace flowtest {
namespace {

struct Log {
  std::mutex mutex;
  std::vector<Delivered> results;
  std::vector<Reported> errors;
  int resets = 0;
};

Log& log() {
  static Log instance;
  return instance;
}

}  // namespace

void CallbackLog::onReset() {
  std::lock_guard lock(log().mutex);
  ++log().resets;
}

void CallbackLog::onResult(StitchOutput* output) {
  Delivered delivered;
  delivered.panoramaPath = output->panoramaPath;
  delivered.panoramaSize = cv::Size(output->panoramaWidth, output->panoramaHeight);
  delivered.score = output->score;
  delivered.featureSize = cv::Size(output->featureWidth, output->featureHeight);
  for (int i = 0; i < output->numImages; ++i) delivered.homographies.emplace_back(cv::Matx33f(output->homography + 9 * i));
  delivered.thread = std::this_thread::get_id();
  std::lock_guard lock(log().mutex);
  log().results.push_back(std::move(delivered));
}

void CallbackLog::onError(ErrorCode code) {
  std::lock_guard lock(log().mutex);
  log().errors.push_back({code, std::this_thread::get_id()});
}

void CallbackLog::clear() {
  std::lock_guard lock(log().mutex);
  log().results.clear();
  log().errors.clear();
  log().resets = 0;
}

std::vector<Delivered> CallbackLog::results() {
  std::lock_guard lock(log().mutex);
  return log().results;
}

std::vector<Reported> CallbackLog::errors() {
  std::lock_guard lock(log().mutex);
  return log().errors;
}

std::vector<int> CallbackLog::codes() {
  std::vector<int> codes;
  for (const Reported& r : errors()) codes.push_back(r.code);
  return codes;
}

int CallbackLog::resets() {
  std::lock_guard lock(log().mutex);
  return log().resets;
}

std::string configJson(const nlohmann::json& changes) {
  nlohmann::json config = {
      {"feature_width", 360},       {"feature_height", 640},          {"max_num_keyframes", 20},
      {"max_pano_width", 6000},     {"max_pano_height", 3000},        {"key_frame_sep", 500},
      {"thresh_score", 0.5},        {"feature_detector_type", "SIFT"}, {"feature_matcher_type", "BF"},
      {"refine_homography", 0},
  };
  config.update(changes);
  return config.dump();
}

ShelfPan::ShelfPan(const shelfsim::Scene& scene, const shelfsim::CameraSpec& camera, const shelfsim::Pose& start,
                   const shelfsim::Pose& step, int frames)
    : camera_(camera), nv12_(frames), frame_from_scene_(frames) {
  for (int k = 0; k < frames; ++k) {
    const shelfsim::Pose pose{start.x_mm + k * step.x_mm,         start.y_mm + k * step.y_mm,
                              start.distance_mm + k * step.distance_mm, start.yaw + k * step.yaw,
                              start.pitch + k * step.pitch,       start.roll + k * step.roll};
    frame_from_scene_[k] = shelfsim::frameFromScene(camera, pose);
  }
  const cv::Size size(camera.width, camera.height);
  cv::parallel_for_(cv::Range(0, frames), [&](const cv::Range& range) {
    for (int k = range.start; k < range.end; ++k) nv12_[k] = shelfsim::nv12FromBgr(scene.render(frame_from_scene_[k], size));
  });
}

ShelfPan::ShelfPan(const shelfsim::Simulation& simulation)
    : camera_(simulation.camera()), nv12_(simulation.frameCount()), frame_from_scene_(simulation.frameCount()) {
  cv::parallel_for_(cv::Range(0, simulation.frameCount()), [&](const cv::Range& range) {
    for (int k = range.start; k < range.end; ++k) {
      const shelfsim::Frame frame = simulation.frame(k);
      frame_from_scene_[k] = frame.frame_from_scene;
      nv12_[k] = simulation.renderNv12(frame);
    }
  });
}

void ShelfPan::append(const ShelfPan& other) {
  nv12_.insert(nv12_.end(), other.nv12_.begin(), other.nv12_.end());
  frame_from_scene_.insert(frame_from_scene_.end(), other.frame_from_scene_.begin(), other.frame_from_scene_.end());
}

cv::Matx33d ShelfPan::frameBFromFrameA(int a, int b) const {
  return shelfsim::frameBFromFrameA(frame_from_scene_[a], frame_from_scene_[b]);
}

FrameDataInput nv12Input(const cv::Mat& nv12, int64_t timestamp) {
  FrameDataInput input;
  FrameInput_Init(&input);
  input.buffer = nv12.data;
  input.bufferFormat = 1;
  input.width = nv12.cols;
  input.height = nv12.rows * 2 / 3;
  input.orientation = 90;
  input.timestamp = timestamp;
  return input;
}

ScratchFolder::ScratchFolder() {
  const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
  std::string name = "flow_stitcher_" + std::to_string(::getpid()) + "_" +
                     (info ? std::string(info->test_suite_name()) + "_" + info->name() : std::string("suite"));
  std::replace(name.begin(), name.end(), '/', '_');
  path_ = (std::filesystem::temp_directory_path() / name).string();
  std::filesystem::remove_all(path_);
  std::filesystem::create_directories(path_);
}

ScratchFolder::~ScratchFolder() { std::filesystem::remove_all(path_); }

std::vector<std::string> ScratchFolder::files() const {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(path_)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace flowtest
