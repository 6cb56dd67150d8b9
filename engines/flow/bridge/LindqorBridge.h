#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>

#include "flow/bridge/NSFrameDataInput.h"
#include "flow/bridge/NSFrameDataOutput.h"
#include "flow/bridge/NSStitchOutput.h"
#include "flow/bridge/StitcherDelegate.h"

namespace lindqor {

// The way flow capture control drives the flow engine. The engine's handles (one stitcher, three
// networks) are process-wide, so every bridge object works on the same engine; the engine's
// callbacks reach the delegate of sharedInstance() through the main queue. One lock serialises
// the operations (frames share it), so nothing is released while a frame is inside the engine.
class LindqorBridge {
 public:
  // Queues a task on the main queue; whoever sets up a bridge provides it, since the engine
  // never links the platform.
  using MainQueuePost = std::function<void(std::function<void()>)>;

  // A bridge whose set-up routes the engine's callbacks through `post`.
  explicit LindqorBridge(MainQueuePost post);
  // Frees the resources this object owns (see freeResources).
  ~LindqorBridge();
  LindqorBridge(const LindqorBridge&) = delete;
  LindqorBridge& operator=(const LindqorBridge&) = delete;

  // The process-wide object whose delegate receives the engine's callbacks.
  static LindqorBridge& sharedInstance();

  // Sets up the engine: needs the configuration, XFeature and LightGlue files, creates the save
  // folder, loads each network once per process, replaces the stitcher and makes this object's
  // delegate and post function the shared object's. On failure sends 601 to this object's
  // delegate at once, on this thread, and returns false. intrinsic, coeffs and mode are not used.
  bool init(const std::string& configPath, const std::string& imageSavePath, std::span<const uint8_t> intrinsic,
            std::span<const uint8_t> coeffs, int32_t mode, const std::string& unitPath,
            const std::string& xfeaturePath, const std::string& lightgluePath);
  // One frame, synchronously; none without a stitcher, for a frame the checks refuse (empty
  // pixels, a size not positive, an unknown format, a length other than the format's) or one
  // the engine refuses (602 or 606 then reach the delegate). The engine is told orientation 90.
  std::optional<NSFrameDataOutput> processFrame(const NSFrameDataInput& input);
  // Begins the run: false without a stitcher or when the engine refuses. `zoom` is not used.
  bool start(float zoom);
  // Ends the run; returns once the result (or 603 or 607) has been posted to the main queue.
  // false without a stitcher.
  bool stop();
  // Abandons the run and deletes its keyframe files; returns when done. A stop under way on
  // another thread returns without composing, and no result or error of that run is posted.
  // Nothing when the engine is not this object's: another object has set it up since, or none has.
  void reset();
  // Always none: the engine predicts no units.
  const float* getUnitPredictions();
  // Clears this object's paths; when this object's set-up last created the engine, releases the
  // stitcher, XFeature, LightGlue and unit detector, in that order.
  void freeResources();

  // The receiver of this object's messages, held weakly.
  std::weak_ptr<StitcherDelegate> delegate() const;
  void setDelegate(std::weak_ptr<StitcherDelegate> delegate);

 private:
  MainQueuePost post_;                          // posts to the main queue; guarded by the relay lock
  std::weak_ptr<StitcherDelegate> _delegate;    // guarded by the relay lock
  std::string _configPath;                      // set-up arguments, kept until freeResources
  std::string _savePath;
  std::string _unitPath;
  std::string _xfeaturePath;
  std::string _lightgluePath;

  friend struct BridgeRelay;
};

}  // namespace lindqor
