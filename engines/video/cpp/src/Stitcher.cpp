#include "Stitcher.h"

#include <cfloat>
#include <cstdlib>
#include <exception>

#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "StitchError.h"

namespace Retail {

Stitcher::Stitcher() : mClock(std::make_shared<SteadyTickSource>()) {}

Stitcher::~Stitcher() {
  stopTask();
  onSdkFree();
  mLogger.release();
}

Stitcher& Stitcher::shared() {
  // Never destroyed: a motion thread may still feed samples while the process exits. Only the
  // task log is closed at exit, so that its last lines reach the file.
  static Stitcher& engine = [] () -> Stitcher& {
    std::atexit([] { shared().closeLog(); });
    return *new Stitcher();
  }();
  return engine;
}

void Stitcher::closeLog() {
  const std::lock_guard feed(mFeedMutex);
  mLogger.release();
}

int Stitcher::init(const StitchConfig& config) {
  const std::lock_guard feed(mFeedMutex);
  stopTask();
  onSdkFree();
  mInitialized = false;
  mConfig = config;
  if (const int code = mConfig.verify(); code != OK) {
    return code;
  }
  if (const int code = onSdkInit(); code != OK) {
    onSdkFree();
    return code;
  }
  mInitialized = true;
  return OK;
}

int Stitcher::onSdkInit() {
  try {
    mPano.create(mConfig.panoHeight, mConfig.panoWidth, CV_8UC3);
    mPanoRoi.create(mConfig.panoHeight, mConfig.panoWidth, CV_8UC3);
    mPreviewBgr.create(mConfig.previewWidth, mConfig.previewHeight, CV_8UC3);
    mShotBgr.create(mConfig.previewHeight, mConfig.previewWidth, CV_8UC3);
    mShotNv12.create(mConfig.previewWidth * 3 / 2, mConfig.previewHeight, CV_8UC1);
    mCurrentFrame = std::make_unique<Frame>(mConfig, false);
    mLastFrame = std::make_unique<Frame>(mConfig, false);
    mImages.reserve(mConfig.maxImageNum);
    for (int i = 0; i < mConfig.maxImageNum; ++i) {
      mImages.push_back(std::make_unique<Frame>(mConfig, true));
    }
  } catch (const std::exception&) {  // cv::Exception, std::bad_alloc, std::length_error
    return OUT_OF_MEMORY;
  }
  mOrbExtractor = std::make_unique<OrbExtractor>(mConfig.orbFeatures, mConfig.orbScaleFactor,
                                                 mConfig.orbLevels, mConfig.orbIniThFAST,
                                                 mConfig.orbMinThFAST);
  mCamera = std::make_unique<Camera>(mConfig);
  mHalfCamera = std::make_unique<Camera>(mConfig.centerX, mConfig.centerY);
  mFeatureMatcher = std::make_unique<FeatureMatcher>(mConfig);
  mAntiShakeTimer = std::make_unique<AntiShakeTimer>(mConfig);
  mTracker = std::make_unique<Tracker>(mConfig);
  mPathPlanner = std::make_unique<PathPlanner>(mConfig);
  mRenderer = std::make_unique<PanoramaRenderer>(mConfig, *mCamera);
  return OK;
}

void Stitcher::onSdkFree() {
  mRenderer.reset();
  mPathPlanner.reset();
  mTracker.reset();
  mAntiShakeTimer.reset();
  mFeatureMatcher.reset();
  mHalfCamera.reset();
  mCamera.reset();
  mOrbExtractor.reset();
  mImages.clear();
  mImages.shrink_to_fit();
  mImageNumber = 0;
  mShotHeld = false;
  mUndo.clear();
  mCurrentFrame.reset();
  mLastFrame.reset();
  for (cv::Mat* image : {&mPano, &mPanoRoi, &mPreviewBgr, &mShotBgr, &mShotNv12}) {
    image->release();
  }
}

void Stitcher::free() {
  const std::lock_guard feed(mFeedMutex);
  stopTask();
  onSdkFree();
  mInitialized = false;
}

int Stitcher::start(const std::string& folder, bool useFreeMode) {
  const std::lock_guard feed(mFeedMutex);
  if (!mInitialized) {
    return NOT_INITIALIZED;
  }
  if (!useFreeMode && !mConfig.withGyroscope) {
    return NO_GYROSCOPE;
  }
  mConfig.useFreeMode = useFreeMode;
  stopTask();
  mTaskDir = folder;
  if (!mTaskDir.empty() && mTaskDir.back() != '/') {
    mTaskDir += '/';
  }
  mFrameCounter = 0;
  return onTaskStart();
}

int Stitcher::onTaskStart() {
  if (mTaskDir.empty()) {
    return INVALID_TASK;
  }
  try {
    mLogger.init(mTaskDir, mConfig);
  } catch (const std::exception&) {  // spdlog::spdlog_ex, or the file system's errors
    return LOGGER_FAILED;
  }
  mLogger.info("========== Task Config ==========");
  mLogger.info("Task directory: {}", mTaskDir);
  mLogger.info("Preview size: {}x{}", mConfig.previewWidth, mConfig.previewHeight);
  mLogger.info("Panorama size: {}x{}", mConfig.panoWidth, mConfig.panoHeight);
  mLogger.info("Gyroscope: {}", mConfig.withGyroscope ? "Enabled" : "Disabled");
  mLogger.flush();

  mLastFrame->reset();
  mImageNumber = 0;
  mShotHeld = false;
  mUndo.clear();
  {
    const std::lock_guard lock(mMutex);
    mManualShot = false;
  }
  mPlanePose = Pose{};
  mAntiShakeTimer->clear();
  mTracker->reset();
  mPathPlanner->reset();
  mRunning = true;
  mPano.setTo(cv::Scalar::all(0));
  mPanoRoi.setTo(cv::Scalar::all(0));
  mLostMeter.clear();
  return OK;
}

void Stitcher::stop() {
  const std::lock_guard feed(mFeedMutex);
  stopTask();
}

void Stitcher::stopTask() {
  if (mRunning) {
    mLogger.info("Stopped");
    mLogger.flush();
  }
  mRunning = false;
}

int Stitcher::taskState() const {
  if (!mInitialized) {
    return NOT_INITIALIZED;
  }
  return mRunning ? OK : INVALID_TASK;
}

bool Stitcher::updateSensor(std::span<const float> values) {
  const std::lock_guard feed(mFeedMutex);
  if (!mTracker || !mTracker->updateSensor(values)) {
    return false;
  }
  if (mConfig.debugMode && mRunning) {
    const float* v = values.data();
    const std::int64_t now = mClock->ticks();
    if (mConfig.withGyroscope) {
      mLogger.info(
          "GYROSCOPE_SENSOR_VALUE = {} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f} {:.6f}",
          now, v[0], v[1], v[2], v[3], v[4], v[5], v[6], v[7], v[8]);
    } else {
      mLogger.info("GRAVITY_SENSOR_VALUE = {} {:.6f} {:.6f} {:.6f}", now, v[0], v[1], v[2]);
    }
  }
  return true;
}

void Stitcher::shootManually() {
  const std::lock_guard lock(mMutex);
  mManualShot = true;
}

std::string Stitcher::getLastImagePath() const {
  if (mImageNumber < 1 || mTaskDir.empty() || mImages[mImageNumber - 1]->md5.empty()) {
    return {};
  }
  return mTaskDir + mImages[mImageNumber - 1]->md5 + ".jpg";
}

int Stitcher::evaluateFPS(const std::string& path, double& fps) {
  fps = 0;
  if (!mInitialized) {
    return NOT_INITIALIZED;
  }
  const cv::Mat image = cv::imread(path, cv::IMREAD_GRAYSCALE);
  if (image.empty()) {
    return OK;
  }
  // Speed is measured on the real clock, whatever drives the engine's timers.
  const SteadyTickSource clock;
  constexpr int kTimedPasses = 10;
  std::int64_t started = 0;
  for (int pass = 0; pass <= kTimedPasses; ++pass) {
    if (pass == 1) {
      started = clock.ticks();  // the first pass warms the caches and is not timed
    }
    Frame& frame = *mCurrentFrame;
    frame.reset();
    cv::resize(image, frame.grayImage, frame.grayImage.size(), 0, 0, cv::INTER_LINEAR);
    extractORB(frame, nullptr);
  }
  const double seconds = static_cast<double>(clock.ticks() - started) / clock.ticksPerSecond();
  if (seconds >= DBL_EPSILON) {
    fps = kTimedPasses / seconds;
  }
  return OK;
}

void Stitcher::setTickSource(std::shared_ptr<const TickSource> clock) {
  const std::lock_guard feed(mFeedMutex);
  mClock = clock ? std::move(clock) : std::make_shared<SteadyTickSource>();
}

}  // namespace Retail
