#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "StitchModules/Managers/FlowEngine.h"
#include "StitchModules/Managers/FlowStitchConfigManager.h"
#include "flow/bridge/LindqorBridge.h"
#include "flow/bridge/StitcherDelegate.h"
#include "platform/dispatch/Executor.h"

namespace vantelle {

// Owns the flow engine's bridge for one flow capture screen: finds the engine's configuration and
// networks among the resources, hands them with the phone's lens correction to the engine, reports
// the correction to the host, resets and sets the engine up again between captures, and passes the
// engine's result and errors to its delegate on the main thread. Made with make(); main thread only,
// except where FlowEngine says otherwise.
class FlowStitchManager final : public FlowEngine,
                                public lindqor::StitcherDelegate,
                                public std::enable_shared_from_this<FlowStitchManager> {
 public:
  // Finds a resource by name and type; none when it is missing.
  using ResourceLookup = std::function<std::optional<std::string>(std::string_view name, std::string_view type)>;

  // The engine's files as the resource lookup finds them.
  struct Resources {
    std::string configPath;     // "flow_stitch_config.json"
    std::string unitPath;       // the unit detector, "best_int8"
    std::string lightgluePath;  // "lighterglue_L3_fp16"
    std::string xfeaturePath;   // "xfeat_2048_1280x720_fp16"
  };

  // A manager whose lens correction comes from `settings` and whose files `lookup` finds (by default
  // the framework's resources), posting the engine's callbacks to the main executor installed now.
  static std::shared_ptr<FlowStitchManager> make(std::shared_ptr<const FlowStitchConfigManager> settings,
                                                 ResourceLookup lookup = {});
  // Clears the bridge's delegate, abandons the run and frees the engine.
  ~FlowStitchManager() override;
  FlowStitchManager(const FlowStitchManager&) = delete;
  FlowStitchManager& operator=(const FlowStitchManager&) = delete;

  void setDelegate(std::weak_ptr<FlowStitchManagerDelegate> delegate) override { delegate_ = std::move(delegate); }
  // Looks the four files up, reports the lens correction twice under "SDK_Config" ({"intrinsic": [...]},
  // then {"coeffs": [...]}) and sets the engine up; false, reporting nothing, when a file is missing.
  bool initialize(const std::string& cachePath) override;
  void resetAndReinitialize(BeforeSetUp beforeSetUp) override;
  // A run that has begun is the engine's last for its set-up: a later start sets it up again first.
  // Refused while a reset's set-up is pending.
  bool start(float zoom) override;
  bool stop() override { return flowSDK_.stop(); }
  void reset() override { flowSDK_.reset(); }
  std::optional<lindqor::NSFrameDataOutput> processFrame(const lindqor::NSFrameDataInput& input) override {
    return flowSDK_.processFrame(input);
  }

  // The capture folder last set up; empty before.
  const std::string& cachePath() const { return cachePath_; }

 private:
  FlowStitchManager(std::shared_ptr<const FlowStitchConfigManager> settings, ResourceLookup lookup,
                    std::shared_ptr<platform::Executor> mainQueue);

  // Sets the engine up with the last resources, correction and folder.
  void setUpEngine();

  void didProduceStitchResult(const lindqor::NSStitchOutput& output) override;
  void didFailWithError(int64_t code) override;

  const std::shared_ptr<const FlowStitchConfigManager> settings_;
  const ResourceLookup lookup_;
  const std::shared_ptr<platform::Executor> mainQueue_;
  lindqor::LindqorBridge flowSDK_;
  std::weak_ptr<FlowStitchManagerDelegate> delegate_;
  std::string cachePath_;
  std::optional<Resources> resources_;  // of the last initialize that found them
  CorrectionConfig correction_;         // likewise
  bool runBegun_ = false;               // the engine has started a run since its last set-up or reset
  bool setUpPending_ = false;           // a reset has not set the engine up again yet
  std::uint64_t resets_ = 0;            // resets so far; a set-up belongs to the latest only
};

}  // namespace vantelle
