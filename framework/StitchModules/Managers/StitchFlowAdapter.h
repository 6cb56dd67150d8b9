#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Model/CameraConfig.h"
#include "StitchModules/Managers/CameraManager.h"
#include "StitchModules/Managers/FlowEngine.h"
#include "StitchModules/Managers/FlowFramePath.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "StitchModules/Managers/FrameProcessingManager.h"
#include "StitchModules/Managers/StitchFlowStateMachine.h"
#include "Tools/DelayedTaskManager.h"
#include "Tools/FlowRecorder.h"
#include "Tools/MotionMonitor.h"
#include "Tools/TimerManager.h"
#include "platform/dispatch/CurrentValuePublisher.h"
#include "platform/dispatch/Executor.h"
#include "platform/foundation/NotificationCenter.h"

namespace vantelle {

// Runs the captures of one flow capture screen. It owns the state machine, the engine, the flow
// camera, the recorder, the frame pipeline, the recording clock, the stitching watch and the motion
// monitor, and hears all of them: their reports become events, and every transition of the state
// machine becomes side effects on them (start, interrupt, stop, reset) before the (phase, context)
// pair is published to the screen. Submit turns the finished capture into the flow
// stitching-information text. Made with make(); main thread only.
class StitchFlowAdapter final : public FlowStitchManagerDelegate,
                                public RecordingManagerDelegate,
                                public TimerManagerDelegate,
                                public DelayedTaskManagerDelegate,
                                public FrameProcessingDelegate,
                                public std::enable_shared_from_this<StitchFlowAdapter> {
 public:
  // What the adapter drives; every one left empty is the real one.
  struct Services {
    std::shared_ptr<FlowStitchConfigManager> settings;  // FlowStitchConfigManager::shared()
    std::shared_ptr<FlowEngine> engine;                 // a FlowStitchManager on `settings`
    std::shared_ptr<FlowRecorder> recorder;             // a RecordingManager
    std::shared_ptr<CameraManager> camera;              // a CameraManager on `settings`
    std::optional<std::filesystem::path> caches;        // Paths::shared().caches()
  };

  // The capture folder and its video file.
  struct SessionPaths {
    std::string cachePath;
    std::filesystem::path videoURL;
  };

  using SubmitResult = std::function<void(const std::string& panoramaPath, const std::string& stitchingInfo,
                                          const std::string& videoPath)>;

  // The capture's folder name is the current time, "MMddHHmmss" in GMT.
  static constexpr const char* kVideoFileName = "video_recording.mp4";

  // An adapter for the host's `cameraConfig` (its maxRecordingSecs and stitchingMinCount): sets the
  // engine up for a new capture folder under `services.caches`/"com.quennet.vantelleSDK", names that
  // folder in the user defaults ("SDK_LastRecordingPath") and asks the settings store for fresh device
  // settings. Uses the main executor and queue provider installed now.
  static std::shared_ptr<StitchFlowAdapter> make(const CameraConfig& cameraConfig, Services services = {});
  // Ends observation and every service's reports, stops the clock and the watch, abandons the engine's
  // run (a stop under way ends without a result; on the frame queue, after a frame inside the engine),
  // stops the motion monitor and forgets the folder's user-defaults entry while it still names this
  // adapter's folder. Never waits for the engine or the camera. The camera and the folder stay.
  ~StitchFlowAdapter() override;
  StitchFlowAdapter(const StitchFlowAdapter&) = delete;
  StitchFlowAdapter& operator=(const StitchFlowAdapter&) = delete;

  // The published (phase, context) pairs: each transition's after its side effects; a pair a nested
  // event has overtaken is left out, so the last one published is always the machine's own.
  platform::CurrentValuePublisher<StitchFlowState>& statePublisher() { return statePublisher_; }
  StitchFlowStateMachine& stateMachine() { return *stateMachine_; }
  const std::shared_ptr<CameraManager>& cameraManager() const { return cameraManager_; }
  const std::optional<SessionPaths>& sessionPaths() const { return sessionPaths_; }

  // Every motion report while recording, `normal` included.
  std::function<void(const MotionMonitor::MotionWarningType&)> onMotionHint;
  // The stitching has passed its long-wait mark; the elapsed milliseconds.
  std::function<void(std::int64_t elapsedMilliseconds)> onLongWait;
  // The submitted capture: panorama path, stitching-information text, video path (empty without video).
  SubmitResult onSubmitResult;

  // Starts a recording in the capture folder (prepared again when missing); recordingSetupFailed when
  // there is none.
  void startRecording();

  // Watches tilt and turning speed from the next recording on: roll and pitch limits in degrees (hints
  // at 70 %), turning in radians per second (0: not watched). Replaces an earlier monitor.
  void setupMotionMonitoring(float allowRoll, float allowPitch, float allowVelocity);

  // The reports of the services; main thread.
  void flowStitchDidProduceResult(const lindqor::NSStitchOutput& output) override;
  void flowStitchDidFailWithError(std::int64_t code) override;
  void recordingDidComplete() override;
  void recordingDidFail(const platform::Error& error) override;
  void timerDidUpdate(std::int64_t seconds, const std::string& formattedTime) override;
  void timerDidReachMaxDuration() override;
  void delayedTaskDidReachLongWait(std::int64_t elapsedSeconds) override;
  void delayedTaskDidTimeout(std::int64_t elapsedSeconds) override;
  void didProcessKeyFrame(const lindqor::NSFrameDataOutput& output) override;
  void didUpdateAIPoints(const std::vector<double>& points) override;

 private:
  StitchFlowAdapter(const CameraConfig& cameraConfig, Services services);
  void setUp();
  void observeApplication();
  void prepareCaptureFolder();

  // The state machine's listener: side effects, then publication.
  void transition(StitchFlowPhase phase, const StitchFlowContext& context);
  void runSideEffects(StitchFlowPhase from, StitchFlowPhase phase, const StitchFlowContext& context);
  void start();
  void interrupt();
  bool keyframeGatePasses();
  void stop();
  void reset();

  // `path` when the video file is there; empty otherwise (a recorder may finish without writing any).
  static std::string existingVideo(const std::string& path);

  void cameraDidFail(const platform::Error& error);
  void motionWarning(const MotionMonitor::MotionWarningType& warning);
  void appDidEnterBackground();
  void appWillEnterForeground();
  void flowStitchSubmit();

  platform::CurrentValuePublisher<StitchFlowState> statePublisher_{StitchFlowState{}};
  const std::shared_ptr<StitchFlowStateMachine> stateMachine_ = StitchFlowStateMachine::create();
  const std::shared_ptr<FlowStitchConfigManager> settings_;
  const std::shared_ptr<FlowEngine> flowStitchManager_;
  const std::shared_ptr<CameraManager> cameraManager_;
  const std::shared_ptr<FlowRecorder> recordingManager_;
  const std::shared_ptr<FrameProcessingManager> frameProcessingManager_ = FrameProcessingManager::make();
  const std::shared_ptr<TimerManager> recordingTimerManager_;
  const std::shared_ptr<DelayedTaskManager> delayedTaskManager_;
  std::shared_ptr<MotionMonitor> motionMonitor_;
  std::shared_ptr<FlowFramePath> framePath_;  // the camera's delegate
  const std::int64_t stitchingMinCount_;
  const std::filesystem::path caches_;
  std::optional<SessionPaths> sessionPaths_;
  std::vector<platform::ObserverToken> observers_;
  StitchFlowPhase publishedPhase_ = StitchFlowPhase::idle;  // of the pair published last
  std::uint64_t transitions_ = 0;                           // transitions begun, nested ones included
};

}  // namespace vantelle
