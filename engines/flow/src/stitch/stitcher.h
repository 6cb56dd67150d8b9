// The engine object behind one stitcher handle.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <unordered_set>
#include <vector>

#include "flow/src/common/records.h"
#include "flow/src/cvml/object.h"
#include "flow/src/stitch/frame.h"
#include "flow/src/stitch/keyframe_list.h"
#include "flow/src/stitch/pair_registration.h"
#include "flow/src/stitch/pyramid_flow.h"
#include "flow/src/stitch/side_thread.h"
#include "flow/src/stitch/stitch_result.h"
#include "flow/src/stitch/stitcher_config.h"

namespace lindqor {

// Picks keyframes from camera frames on the caller's thread (the frame thread) and registers
// them, one pair at a time, on a worker thread of its own; stopping composes the panorama
// there. A stitcher serves one run: start, then stop or reset, then destruction.
//
// Threads: processFrame runs on one frame thread at a time; start, stop, reset and the
// destructor come from control threads that may take turns but never overlap; abort alone may
// overlap them. Keyframes pass
// to the worker through the keyframe list without a lock; the frame lock keeps a frame from
// meeting a half-changed stitcher, so a keyframe is either published before the run stops
// (and then registered) or not stored at all. The result and the errors 603 and 607 are
// reported on the worker thread, 602 and 606 on the frame thread.
class Stitcher {
 public:
  // Reads the configuration JSON file at configPath; keyframe and panorama files go to
  // savePath, created if missing (one level). Throws std::runtime_error "Error: " + reason
  // when a callback is missing, the folder is too long for the records' paths or cannot be
  // made, the configuration cannot be read, or its detector, matcher or feature size is not
  // supported (XFEATURE also needs the keypoint network published, whose input sets the size).
  Stitcher(const std::string& configPath, const std::string& savePath, StitcherResetCallback resetCallback,
           StitcherResultCallback resultCallback, StitcherErrorCallback errorCallback);
  // The same with the configuration JSON held in `length` bytes at `config`.
  Stitcher(const unsigned char* config, size_t length, const std::string& savePath,
           StitcherResetCallback resetCallback, StitcherResultCallback resultCallback,
           StitcherErrorCallback errorCallback);
  // Ends a running worker without composing and deletes the keyframe files of an unstopped run.
  ~Stitcher();
  Stitcher(const Stitcher&) = delete;
  Stitcher& operator=(const Stitcher&) = delete;

  // Begins the run: from now on keyframes are chosen and a new worker registers them. 0, or 1
  // when this stitcher has already started or been reset. `zoom` is not used. Throws
  // std::runtime_error "Error: stitcher thread failed to start" when no thread can be made.
  int start(float zoom);
  // Ends the run: no more keyframes; returns after the worker has registered every published
  // keyframe and delivered the result (or reported 603 or 607). The keyframe files stay; they
  // are the caller's now. 0.
  int stop();
  // Abandons the run: the worker ends without composing, the run's keyframe files are
  // deleted and every later frame is ignored. 0.
  int reset();
  // Abandons the run from another thread, even while stop waits for the worker: the worker
  // ends at its next step without composing or reporting, stop returns leaving the keyframes
  // for a reset to delete, and frames are ignored. Returns at once.
  void abort();

  // Handles one camera frame: decoding, motion, unit boxes (every tenth frame), keyframe
  // choice while a run is on. 0 with `output` filled; 0 with `output` untouched after reset;
  // 1 after reporting 602 (the frame cannot be decoded or answered) or 606 (the first
  // keyframe beyond max_num_keyframes, answered as no keyframe).
  int processFrame(const FrameDataInput* input, FrameDataOutput* output);

  // Unit predictions are not kept: writes nothing and returns 0.
  int getUnitPrediction(float** units) const;

 private:
  // What frame intake carries from one frame to the next; guarded by frame_mutex_.
  struct Intake {
    Frame previous;                                // reduced copy of the last frame
    std::vector<cv::Mat> previousPyramid;          // its thumbnail's tracking pyramid
    CornerPatches previousPatches;                 // its corners' patches in that pyramid
    int32_t frameCounter = 0;                      // frames since the last start, stop or reset
    std::vector<cvml::Object> detections;          // latest unit boxes, moved along with the scene
    int64_t lastKeyframeTimestamp = 0;             // of the newest stored keyframe
    cv::Point2f shiftSinceKeyframe;                // scene motion summed since then, upright pixels
    std::optional<cv::Point2f> trackedSinceKeyframe;  // the scene's shift since then; none once not told
    float guessedSinceKeyframe = 0.0f;             // of that shift, the length taken on as before while lost
    std::unordered_set<int64_t> keyframeTimestamps;  // timestamps already naming this run's files
    bool refusalReported = false;                  // 606 raised in this run
    bool cornersPending = false;                   // the side thread is finding previous's corners and patches
  };

  Stitcher(const std::string& savePath, StitcherResetCallback resetCallback, StitcherResultCallback resultCallback,
           StitcherErrorCallback errorCallback, const std::function<int(Stitcher&)>& loadConfiguration);
  int loadConfig(const std::string& path);
  int loadConfig(const unsigned char* bytes, size_t length);
  [[noreturn]] static void handleError(const std::string& message);

  // Frame thread, frame lock held.
  int intakeFrame(const FrameDataInput& input, Frame& frame, FrameDataOutput* output);
  int setKeyframe(Frame& frame);
  // The frame's motion per frame interval of a 30 frames a second camera, from the time since the
  // frame before (per frame when that time is unknown or longer than a camera stream leaves
  // between frames).
  float paceOf(const Frame& frame) const;
  // How far the scene went since the last keyframe (upright pixels), this frame's step included,
  // and with `ahead` one more step as this frame's: the longer of the summed mean motion and the
  // scene's tracked shift.
  float movedSinceKeyframe(const Frame& frame, bool ahead) const;
  void storeKeyframe(Frame& frame);
  // Has the side thread find intake_.previous's corners for the next frame to track, and their patches.
  void findPreviousCorners();
  // Returns once intake_.previous's corners and patches are found, and the side thread is free.
  void awaitPreviousCorners();
  void detectUnits(const FrameDataInput& input, Frame& frame);
  void carryUnits(Frame& frame, bool move);

  // Worker.
  void stitch();
  void waitForWork(size_t taken);
  bool takeUp(size_t n);
  int updateStitchResult();
  // Ends the run with `code` (603 or 607): no keyframe is chosen from now on, and the announced
  // keyframes from `unwritten` on get their files before the error is reported.
  void fail(ErrorCode code, size_t unwritten);

  // Control.
  void wakeWorker();
  void joinWorker();
  void deleteKeyframeFiles();

  StitcherConfig config_;                  // the ten configured values
  std::string save_folder_;                // where keyframe and panorama files go
  StitcherResetCallback reset_callback_;   // required, never invoked
  StitcherResultCallback result_callback_; // the composed run, on the worker
  StitcherErrorCallback error_callback_;   // 602, 603, 606, 607
  std::unique_ptr<PairRegistration> registration_;  // extractor and matcher; released by reset
  KeyframeList keyframes_;                 // appended by the frame thread, registered by the worker
  StitchResult result_;                    // the worker's while it runs
  StitchOutput output_{};                  // what the result callback receives

  std::mutex frame_mutex_;                 // held by processFrame and by control while state changes
  std::atomic<bool> stop_{true};           // no keyframes are chosen; the worker winds up
  std::atomic<bool> reset_{false};         // the run is abandoned; frames are ignored
  bool started_ = false;                   // start has run; guarded by frame_mutex_
  Intake intake_;                          // guarded by frame_mutex_
  SideThread side_thread_;                 // the frame thread's second thread

  std::thread worker_;                     // the run's worker
  std::mutex wake_mutex_;                  // pairs with wake_
  std::condition_variable wake_;           // a keyframe was published or a flag was set
};

}  // namespace lindqor
