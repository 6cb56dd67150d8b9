/*
 * Takes one engine through set-up, run and reset. A set-up finds four files, keeps their paths
 * with the lens correction and the capture folder, and passes them on, so a later start can set
 * the engine up again without another lookup. A full reset is a chain of delayed main-queue tasks
 * ending in initialize with the remembered folder, and a counter makes the tasks of an overtaken
 * chain do nothing. Starting is refused until the latest chain has ended. Engine callbacks go on
 * to a weakly held delegate and are dropped once it is gone.
 */
#include "StitchModules/Managers/FlowStitchManager.h"

#include <chrono>
#include <span>
#include <tuple>

#include "Utils/LogReporter.h"
#include "Utils/ModelFileManager.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

// Between the steps of a reset and a new set-up.
constexpr auto kReinitializeStep = std::chrono::milliseconds(100);

// The bytes of `values`, in the platform's byte order.
std::span<const std::uint8_t> bytesOf(const std::vector<float>& values) {
  // The span owns nothing, so it holds only while the vector lives unchanged; nine floats of four
  // bytes give 36 bytes.
  return {reinterpret_cast<const std::uint8_t*>(values.data()), values.size() * sizeof(float)};
}

}  // namespace

std::shared_ptr<FlowStitchManager> FlowStitchManager::make(std::shared_ptr<const FlowStitchConfigManager> settings,
                                                           ResourceLookup lookup) {
  if (!lookup) lookup = ModelFileManager::getModelPath;
  std::shared_ptr<FlowStitchManager> manager(
      new FlowStitchManager(std::move(settings), std::move(lookup), platform::mainExecutor()));
  // weak_from_this yields a usable pointer only once a shared_ptr owns the object, so the delegate
  // is set here and not in the constructor.
  manager->flowSDK_.setDelegate(manager->weak_from_this());
  return manager;
}

// The task poster copies the member mainQueue_, because the parameter has been moved from by then.
// mainQueue_ must stay declared before flowSDK_, since members are initialised in declaration
// order.
FlowStitchManager::FlowStitchManager(std::shared_ptr<const FlowStitchConfigManager> settings, ResourceLookup lookup,
                                     std::shared_ptr<platform::Executor> mainQueue)
    : settings_(std::move(settings)),
      lookup_(std::move(lookup)),
      mainQueue_(std::move(mainQueue)),
      flowSDK_([main = mainQueue_](std::function<void()> task) { main->post(std::move(task)); }) {}

FlowStitchManager::~FlowStitchManager() {
  flowSDK_.setDelegate({});
  flowSDK_.reset();
  flowSDK_.freeResources();
}

bool FlowStitchManager::initialize(const std::string& cachePath) {
  cachePath_ = cachePath;
  Resources found;
  // The networks are ONNX files here.
  for (const auto& [name, type, path] : {std::tuple{"flow_stitch_config", "json", &found.configPath},
                                         std::tuple{"best_int8", "onnx", &found.unitPath},
                                         std::tuple{"lighterglue_L3_fp16", "onnx", &found.lightgluePath},
                                         std::tuple{"xfeat_2048_1280x720_fp16", "onnx", &found.xfeaturePath}}) {
    auto located = lookup_(name, type);
    // The paths gather in a local, so a missing file leaves the earlier resources and correction
    // in place, while cachePath_ already holds the new folder.
    if (!located) return false;
    *path = std::move(*located);
  }
  resources_ = std::move(found);
  correction_ = settings_->getCorrectionConfig();
  LogReporter::shared().report("SDK_Config", {{"intrinsic", correction_.intrinsic}});
  LogReporter::shared().report("SDK_Config", {{"coeffs", correction_.coeffs}});
  setUpEngine();
  return true;
}

void FlowStitchManager::setUpEngine() {
  runBegun_ = false;
  // The store hands out only usable corrections, whose mode fits 32 bits.
  flowSDK_.init(resources_->configPath, cachePath_, bytesOf(correction_.intrinsic), bytesOf(correction_.coeffs),
                static_cast<std::int32_t>(correction_.mode), resources_->unitPath, resources_->xfeaturePath,
                resources_->lightgluePath);
}

void FlowStitchManager::resetAndReinitialize(BeforeSetUp beforeSetUp) {
  setIsStitching(false);
  runBegun_ = false;
  setUpPending_ = true;
  // The number marks this reset. If reset 2 comes while tasks of reset 1 are waiting, those tasks
  // find resets_ at 2 instead of 1 and return.
  const std::uint64_t reset = ++resets_;
  flowSDK_.reset();
  // The set-up waits for two things: the engine freed and 0.1 s more, and the caller's work.
  const auto awaited = std::make_shared<int>(beforeSetUp ? 2 : 1);
  // With work from the caller the count goes from 2 to 1 to 0, and whichever side arrives last
  // does the set-up. The caller must call this once: without that call setUpPending_ stays true
  // and start keeps refusing. The count is a plain int, so both calls belong on the main thread.
  const auto arrived = [weak = weak_from_this(), reset, awaited] {
    if (--*awaited > 0) return;
    const auto self = weak.lock();
    if (!self || self->resets_ != reset) return;
    self->setUpPending_ = false;
    (void)self->initialize(self->cachePath_);
  };
  // Freeing waits one step after the reset and the arrival one step more, so the set-up comes 200
  // ms after this call at the earliest.
  mainQueue_->postAfter(kReinitializeStep, [weak = weak_from_this(), reset, arrived] {
    const auto self = weak.lock();
    if (!self || self->resets_ != reset) return;
    self->flowSDK_.freeResources();
    self->mainQueue_->postAfter(kReinitializeStep, arrived);
  });
  if (beforeSetUp) beforeSetUp(arrived);
}

bool FlowStitchManager::start(float zoom) {
  if (setUpPending_) return false;
  // The engine runs once per set-up; a new recording after a finished or failed one needs a new one.
  if (runBegun_ && resources_) setUpEngine();
  // A start that the engine refuses leaves runBegun_ false, so the next attempt uses the same
  // set-up instead of making another.
  runBegun_ = flowSDK_.start(zoom);
  return runBegun_;
}

void FlowStitchManager::didProduceStitchResult(const lindqor::NSStitchOutput& output) {
  if (const auto delegate = delegate_.lock()) delegate->flowStitchDidProduceResult(output);
}

void FlowStitchManager::didFailWithError(int64_t code) {
  if (const auto delegate = delegate_.lock()) delegate->flowStitchDidFailWithError(code);
}

}  // namespace vantelle
