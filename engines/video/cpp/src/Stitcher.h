#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "AntiShakeTimer.h"
#include "Camera.h"
#include "FeatureMatcher.h"
#include "Frame.h"
#include "Logger.h"
#include "OrbExtractor.h"
#include "PanoramaRenderer.h"
#include "PathPlanner.h"
#include "PointPair.h"
#include "Pose.h"
#include "ShotState.h"
#include "StitchConfig.h"
#include "TickMeter.h"
#include "TickSource.h"
#include "Tracker.h"
#include "TrackingStatus.h"

namespace Retail {

// The video engine: tracks preview frames against the last shot, guides the user to the next
// shot target, takes a shot once the device has been held still there, stitches the shots into a
// panorama and writes them with "info.json", "preview.jpg" and the task log into a task folder.
//
// Threads: updateSensor and shootManually may run on any thread at any time; every other call
// must be serialised by the caller. Calls outside their preconditions change nothing and answer
// NOT_INITIALIZED (before init or after free) or INVALID_TASK (without a running task).
class Stitcher {
 public:
  Stitcher();
  ~Stitcher();
  Stitcher(const Stitcher&) = delete;
  Stitcher& operator=(const Stitcher&) = delete;

  // The process's one engine, which every Marvane drives; it lives until the process ends.
  static Stitcher& shared();

  // Text of a StitchError code in English, or in Chinese when secondLanguage is set.
  static std::string errorMessage(int code, bool secondLanguage);

  // Verifies config and allocates every image of the engine; stops and releases a previous set-up
  // first. OK, a StitchConfig::verify code, or OUT_OF_MEMORY.
  int init(const StitchConfig& config);
  // Stops the task and releases what init allocated.
  void free();
  // Opens a task writing into folder (a "/" is appended when missing), in free or grid mode.
  // OK, NOT_INITIALIZED, NO_GYROSCOPE (grid mode without one; nothing changes), INVALID_TASK (empty
  // folder) or LOGGER_FAILED; a running task is stopped unless the answer is one of the first two.
  int start(const std::string& folder, bool useFreeMode);
  // Ends the running task, logging "Stopped".
  void stop();

  // Tracks one preview frame (NV12 or NV21, landscape: previewWidth rows of previewHeight luma
  // bytes, then previewWidth / 2 rows of interleaved chroma) and rebuilds the tracking status;
  // returns the frame's code. The buffer is read during the call only.
  int track(const std::uint8_t* buffer);
  // Adds the held shot: registers it, writes its JPEG, "info.json" and "preview.jpg", and draws the
  // panorama and the close-up view as RGBA (panoHeight rows of panoWidth pixels) into the buffers.
  // OK; MATCH_FAILED when nothing the shots show places it (free mode): the shot is dropped and
  // tracking starts again from the last shot; SAVE_FAILED leaves the engine and the buffers as
  // they were, with the shot still held; EXCEED_MAX_IMAGES at the shot limit; INVALID_TASK when
  // no shot is held.
  int stitch(std::uint8_t* panoBuffer, std::uint8_t* roiBuffer);
  // Drops the last shot and redraws both views into the buffers. TRACKING_LOST on success (return
  // to the last shot); CANNOT_DELETE_FIRST with fewer than two shots; SAVE_FAILED keeps the shot.
  int deleteLastImage(std::uint8_t* panoBuffer, std::uint8_t* roiBuffer);

  // Takes a device attitude sample: a 3 x 3 rotation matrix in row order with withGyroscope, else
  // the gravity vector pointing up from the device. False, and the sample is dropped, before init,
  // for a count that does not fit the mode, a value that is not finite or a zero gravity vector.
  bool updateSensor(std::span<const float> values);
  // Asks for the next shot at the current position when that lies between 10 % and 90 % of a step.
  void shootManually();

  // The status of the last tracked frame (TrackingStatusIndex); empty before the first frame.
  TrackingStatus getTrackingStatus() const { return mTrackingStatus; }
  // Full path of the last shot's JPEG file; empty without one.
  std::string getLastImagePath() const;
  // Frames per second of the feature front end on the image file at path, into fps (0 when the
  // file cannot be read). OK or NOT_INITIALIZED.
  int evaluateFPS(const std::string& path, double& fps);

  // Replaces the clock of the engine's timers (null: the steady clock). Call it between other calls.
  void setTickSource(std::shared_ptr<const TickSource> clock);

 private:
  // --- set-up and task (Stitcher.cpp)
  // Allocates the canvases, frames and shot slots and creates the parts; OK or OUT_OF_MEMORY.
  int onSdkInit();
  // Releases everything onSdkInit made.
  void onSdkFree();
  // Opens the task log in mTaskDir and resets the task state; OK, INVALID_TASK or LOGGER_FAILED.
  int onTaskStart();
  // stop() without taking the feed lock.
  void stopTask();
  // Writes out and closes the task log; later lines are dropped until the next task.
  void closeLog();
  // NOT_INITIALIZED, INVALID_TASK or OK for calls that need a running task.
  int taskState() const;

  // --- tracking (StitcherTrack.cpp)
  // Fills the frame's grey image from the buffer's luma plane (when given), its keypoints,
  // descriptors and grid map.
  void extractORB(Frame& frame, const std::uint8_t* buffer);
  // Rotates the buffer's luma plane upright and scales it into gray (height x width).
  void warpLuma(const std::uint8_t* buffer, cv::Mat& gray) const;
  // Matches current against reference and optimises its pose; true when it overlaps enough.
  bool trackByORB(Frame& current, const Frame& reference);
  // Grid mode: yaw, pitch (against referencePitch when given) and roll guidance; OK within limits.
  int checkOrientation(const Frame& frame, std::optional<double> referencePitch) const;
  // Grid mode: distance guidance; OK within maxDistanceOffset.
  int checkPosition(const Frame& frame) const;
  // Places the current frame: matched against the last tracked frame or the last shot, or, with
  // neither, from the sensor pose. OK, or the failed frame's code.
  int locate();
  // Free mode: LARGE_ANGLE when the current frame's place on the panorama is not a valid homography.
  int checkFree() const;
  // Grid mode: the corridor, orientation and distance guidance of the current frame; OK when it may
  // go on towards a shot.
  int checkGrid();
  // Whether the current frame is within tolerance of the next shot target.
  bool atTarget() const;
  // Step after a failed match: counts the lost time after a shot; MATCH_FAILED or TRACKING_LOST.
  int onMatchFailure();
  // Answers code for a frame that was not tracked; before the first shot the next frame starts
  // again from the sensor pose.
  int onTrackingFailure(int code);
  // Answers code for a tracked frame that may not become a shot; the hold-still time starts anew.
  int onShootingFailure(int code);
  // Sample-saving mode instead of tracking.
  int saveSample(const std::uint8_t* buffer);
  // Holds the current frame and its preview buffer as the next shot.
  void holdShot(const std::uint8_t* buffer);
  // Rebuilds mTrackingStatus from the current frame; returns its code.
  int updateTrackingStatus();

  // --- stitching (StitcherStitch.cpp)
  // Fills the shot's colour images from the held preview buffer.
  void convertShot(Frame& shot);
  // Places a newly counted shot: levelling, ECC chain (free mode) or loop closure (grid mode).
  // False when nothing the images show places it (free mode).
  bool registerShot(Frame& shot);
  // Free mode: places a shot after the first on the panorama, by the shot before it. The shots'
  // alignment, when their matched points confirm it; else tracking's placement, when they
  // confirm that; else false.
  bool placeFreeShot(Frame& shot);
  // Aligns two shots starting from reference_from_current_initial, on their thumbnails and then
  // their working images: the result into reference_from_current (the initial homography when
  // the alignment scores below loopMinEcc), the score into ecc, and the overlap's point pairs
  // into current's references.
  void trackByECC(Frame& current, const Frame& reference, const cv::Matx33d& reference_from_current_initial,
                  std::optional<cv::Matx33d>& reference_from_current, double& ecc);
  // Point pairs that reference_from_current maps onto each other: the overlap's corners, or the
  // frame's four corners when the overlap is small.
  void simulateMatches(PointPairs& pairs, const cv::Matx33d& reference_from_current) const;
  // Grid mode: re-poses the newest shot against the shot before it and the one above; false when
  // the alignments or the new pose are not trusted.
  bool loopClosure();
  // Grid mode, first row: spreads the distance (and yaw) drift between the first and newest shot
  // over the row.
  void globalCalibration();
  // Redraws mPano and mPanoRoi from the counted shots.
  void renderViews();
  // Writes mPano and mPanoRoi as RGBA into the caller's buffers.
  void copyViews(std::uint8_t* panoBuffer, std::uint8_t* roiBuffer) const;
  // The text of "info.json" for the counted shots.
  std::string infoJson() const;
  Shots shots() const { return Shots(mImages.data(), mImageNumber); }

  StitchConfig mConfig;           // the engine's copy of the configuration
  std::string mTaskDir;           // task folder, ending in "/"
  std::mutex mMutex;              // guards mManualShot
  bool mManualShot = false;       // pending manual-shot request
  // Guards what updateSensor reads while other calls change it: mTracker, the log, mConfig,
  // mRunning and mClock.
  std::mutex mFeedMutex;
  bool mInitialized = false;      // init succeeded
  bool mRunning = false;          // a task is open
  int mFrameCounter = 0;          // frames passed to track in this task
  std::unique_ptr<OrbExtractor> mOrbExtractor;
  std::unique_ptr<FeatureMatcher> mFeatureMatcher;
  std::unique_ptr<AntiShakeTimer> mAntiShakeTimer;  // hold-still timer
  std::unique_ptr<Camera> mCamera;                  // camera of the working image
  std::unique_ptr<Camera> mHalfCamera;              // camera of the half-size thumbnails
  std::unique_ptr<Frame> mCurrentFrame;             // the frame being tracked
  std::unique_ptr<Frame> mLastFrame;                // the last tracked frame, with features
  TrackingStatus mTrackingStatus;                   // status of the last tracked frame
  Pose mPlanePose;                                  // pose of the shelf plane, all zero
  TickMeter mLostMeter;                             // time tracking has been lost after a shot
  std::unique_ptr<Tracker> mTracker;                // sensor angles and tilt gate
  std::unique_ptr<PathPlanner> mPathPlanner;        // shot targets
  std::unique_ptr<PanoramaRenderer> mRenderer;      // panorama and close-up views
  std::vector<std::unique_ptr<Frame>> mImages;      // maxImageNum shot slots, in shot order
  int mImageNumber = 0;                             // shots of the task: the used prefix of mImages
  bool mShotHeld = false;                           // mImages[mImageNumber] holds a shot to stitch
  std::vector<ShotStates> mUndo;  // [k]: the states of shots 0 to k before shot k was added
  cv::Mat mShotNv12;    // preview buffer of the held shot, previewWidth * 3 / 2 x previewHeight
  cv::Mat mPreviewBgr;  // the held shot in colour, landscape
  cv::Mat mShotBgr;     // the held shot in colour, portrait (previewHeight x previewWidth)
  cv::Mat mPano;        // panorama canvas, BGR, panoHeight x panoWidth
  cv::Mat mPanoRoi;     // close-up canvas, BGR, panoHeight x panoWidth
  Logger mLogger;       // the task log
  std::shared_ptr<const TickSource> mClock;  // time of the timers, sample names and log lines
};

}  // namespace Retail
