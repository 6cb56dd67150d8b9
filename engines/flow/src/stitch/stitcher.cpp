#include "flow/src/stitch/stitcher.h"

#include <algorithm>
#include <chrono>
#include <exception>
#include <filesystem>
#include <stdexcept>
#include <system_error>

#include "flow/src/stitch/result_composition.h"

namespace lindqor {
namespace {

// The longest keyframe path beyond the folder: "/keyframe_", a timestamp of up to 20
// characters, a collision suffix "_" with an index of up to 10 digits, "_compressed_.jpg".
constexpr size_t kKeyframeNameLength = 10 + 20 + 11 + 16;
// The records hold paths of up to 255 bytes.
constexpr size_t kMaxPathLength = 255;

// Creates `folder` (one level); an existing folder is fine.
bool makeFolder(const std::string& folder) {
  std::error_code error;
  std::filesystem::create_directory(folder, error);
  return std::filesystem::is_directory(folder, error);
}

void removeFile(const std::string& path) {
  std::error_code ignored;  // a file already gone is fine
  if (!path.empty()) std::filesystem::remove(path, ignored);
}

}  // namespace

Stitcher::Stitcher(const std::string& configPath, const std::string& savePath, StitcherResetCallback resetCallback,
                   StitcherResultCallback resultCallback, StitcherErrorCallback errorCallback)
    : Stitcher(savePath, resetCallback, resultCallback, errorCallback,
               [&configPath](Stitcher& self) { return self.loadConfig(configPath); }) {}

Stitcher::Stitcher(const unsigned char* config, size_t length, const std::string& savePath,
                   StitcherResetCallback resetCallback, StitcherResultCallback resultCallback,
                   StitcherErrorCallback errorCallback)
    : Stitcher(savePath, resetCallback, resultCallback, errorCallback,
               [config, length](Stitcher& self) { return self.loadConfig(config, length); }) {}

Stitcher::Stitcher(const std::string& savePath, StitcherResetCallback resetCallback,
                   StitcherResultCallback resultCallback, StitcherErrorCallback errorCallback,
                   const std::function<int(Stitcher&)>& loadConfiguration)
    : save_folder_(savePath),
      reset_callback_(resetCallback),
      result_callback_(resultCallback),
      error_callback_(errorCallback) {
  if (resetCallback == nullptr || resultCallback == nullptr || errorCallback == nullptr) {
    handleError("callback functions are not registered");
  }
  // Refused before anything is created: a truncated path would name another file.
  if (savePath.size() + kKeyframeNameLength > kMaxPathLength) handleError("save path too long");
  if (!makeFolder(savePath)) handleError("mkdir failed for path: " + savePath);
  if (loadConfiguration(*this) != 0) handleError("loadConfig failed");
  keyframes_.reserve(std::max<uint64_t>(16, static_cast<uint64_t>(config_.max_num_keyframes)));
  try {
    registration_ = std::make_unique<PairRegistration>(config_);
  } catch (const std::exception& e) {  // unsupported settings, or no keypoint network for XFEATURE
    handleError(e.what());
  }
}

Stitcher::~Stitcher() {
  {
    std::lock_guard lock(frame_mutex_);
    reset_ = true;
    stop_ = true;
  }
  wakeWorker();
  joinWorker();
  deleteKeyframeFiles();
  StitchOutput_Free(&output_);
}

int Stitcher::loadConfig(const std::string& path) { return loadStitcherConfig(path, config_); }

int Stitcher::loadConfig(const unsigned char* bytes, size_t length) {
  return loadStitcherConfig(bytes, length, config_);
}

void Stitcher::handleError(const std::string& message) { throw std::runtime_error("Error: " + message); }

int Stitcher::start(float /*zoom*/) {
  std::lock_guard lock(frame_mutex_);
  if (started_ || reset_) return 1;
  started_ = true;
  intake_.frameCounter = 0;
  stop_ = false;
  try {
    worker_ = std::thread(&Stitcher::stitch, this);
  } catch (const std::system_error&) {
    stop_ = true;
    handleError("stitcher thread failed to start");
  }
  return 0;
}

int Stitcher::stop() {
  {
    std::lock_guard lock(frame_mutex_);
    if (reset_) return 0;
    stop_ = true;
  }
  wakeWorker();
  joinWorker();
  std::lock_guard lock(frame_mutex_);
  if (reset_) return 0;  // aborted: the reset that follows deletes this run's files
  keyframes_.clear();
  intake_.detections.clear();
  intake_.frameCounter = 0;
  result_.clear();
  StitchOutput_Init(&output_);
  return 0;
}

int Stitcher::reset() {
  {
    std::lock_guard lock(frame_mutex_);
    reset_ = true;
    stop_ = true;
  }
  wakeWorker();
  joinWorker();
  // A reset takes at least 50 ms, a pause callers may pace their next step by.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  std::lock_guard lock(frame_mutex_);
  deleteKeyframeFiles();
  keyframes_.clear();
  if (intake_.cornersPending) {
    try {
      side_thread_.finish();  // it writes into intake_
    } catch (...) {  // the corners of a frame the reset forgets
    }
  }
  intake_ = Intake{};
  result_.clear();
  StitchOutput_Free(&output_);
  registration_.reset();
  return 0;
}

void Stitcher::abort() {
  {
    std::lock_guard lock(frame_mutex_);
    reset_ = true;
    stop_ = true;
  }
  wakeWorker();
}

int Stitcher::getUnitPrediction(float** /*units*/) const { return 0; }

void Stitcher::stitch() {
  size_t taken = 0;
  for (;;) {
    waitForWork(taken);
    if (reset_) return;
    // The flag first, then the count: every keyframe published before the stop is counted.
    const bool stopping = stop_;
    const size_t published = keyframes_.published();
    for (; taken < published; ++taken) {
      if (reset_) return;
      if (!takeUp(taken)) {
        fail(ERROR_STITCH_INVALID_PAIR, taken);
        return;
      }
    }
    if (stopping) break;
  }
  if (taken > 0 && !reset_) (void)updateStitchResult();
}

void Stitcher::waitForWork(size_t taken) {
  std::unique_lock lock(wake_mutex_);
  wake_.wait(lock, [&] { return stop_ || reset_ || keyframes_.published() > taken; });
}

bool Stitcher::takeUp(size_t n) {
  try {
    Frame& keyframe = keyframes_[n];
    registration_->prepare(keyframe);
    cv::Mat previous_from_current = cv::Mat::eye(3, 3, CV_32F);
    if (n == 0 && (!stop_ || keyframes_.published() > 1)) {
      // The worker waits half a second or more for the second keyframe: the first one's features
      // are found meanwhile, so that the first pair, like every later one, finds those of its new
      // keyframe only. Should finding them fail, the first pair tries again.
      try {
        registration_->findFeatures(keyframe);
      } catch (const std::exception&) {
      }
    }
    if (n > 0) {
      Frame& previous = keyframes_[n - 1];
      FramePair pair{keyframe, previous};
      if (registration_->processFramePair(pair, uprightCorners(keyframes_[0])) != 0 || !pair.isValid) return false;
      previous_from_current = pair.H;
      // The previous keyframe has served both of its pairs.
      previous.keypoints = {};
      previous.descriptors.release();
    }
    result_.homographies.push_back(previous_from_current);
    result_.imagePaths.push_back(keyframe.localPath);
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

int Stitcher::updateStitchResult() {
  if (composeStitchResult(result_, uprightCorners(keyframes_[0]), config_, save_folder_, &reset_) != 0) {
    fail(ERROR_STITCH_EMPTY_RESULT, keyframes_.published());
    return 1;
  }
  (void)convertStitchResultToOutput(result_, &output_);
  // Under the frame lock: an abort either comes first and nothing is delivered, or comes after.
  std::lock_guard lock(frame_mutex_);
  if (reset_) return 1;
  result_callback_(&output_);
  return 0;
}

void Stitcher::fail(ErrorCode code, size_t unwritten) {
  {
    // Under the frame lock, so that no frame after the failure announces a keyframe.
    std::lock_guard lock(frame_mutex_);
    stop_ = true;
  }
  // The host was told of every published keyframe as it was chosen; those the worker has not
  // taken up still need their files. Writing an already written keyframe does nothing.
  const size_t announced = keyframes_.published();
  for (size_t i = unwritten; i < announced && !reset_; ++i) {
    try {
      registration_->prepare(keyframes_[i]);
      keyframes_[i].featureImage.release();
    } catch (const std::exception&) {  // like any keyframe file, one that cannot be written is not reported
    }
  }
  std::lock_guard lock(frame_mutex_);
  if (!reset_) error_callback_(code);  // an abandoned run reports nothing
}

void Stitcher::wakeWorker() {
  { std::lock_guard lock(wake_mutex_); }  // a worker between its test and its wait is then waiting
  wake_.notify_one();
}

void Stitcher::joinWorker() {
  if (worker_.joinable()) worker_.join();
}

void Stitcher::deleteKeyframeFiles() {
  for (size_t i = 0; i < keyframes_.published(); ++i) {
    removeFile(keyframes_[i].localPath);
    removeFile(keyframes_[i].compressedPath);
  }
}

}  // namespace lindqor
