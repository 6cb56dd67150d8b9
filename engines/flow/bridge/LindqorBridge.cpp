#include "flow/bridge/LindqorBridge.h"

#include <filesystem>
#include <iostream>
#include <mutex>
#include <shared_mutex>
#include <stdexcept>
#include <system_error>

#include "flow/src/lindqor_api.h"

namespace lindqor {

namespace {

// The engine behind every bridge object.
struct Engine {
  std::shared_mutex lock;                // serialises the bridge; frames hold it shared
  StitcherHandle stitcher = nullptr;     // replaced by every set-up
  UnitDetectorHandle unit = nullptr;     // created once, kept until the owner frees it
  XFeatureHandle xfeature = nullptr;     // likewise
  LightglueHandle lightglue = nullptr;   // likewise
  const LindqorBridge* owner = nullptr;  // the object whose set-up last created handles; written
                                         // under both locks, read under either
  std::mutex stoppingLock;               // guards the two below
  StitcherHandle stopping = nullptr;     // the stitcher a stop is waiting for; alive while set
  int resetsWaiting = 0;                 // resets waiting for the bridge lock
};

Engine& engine() {
  static Engine instance;
  return instance;
}

// Guards every object's delegate and post function: the engine's callbacks read the shared
// object's on the worker and frame threads while the bridge lock may be held by stop or a frame.
std::mutex& relayLock() {
  static std::mutex instance;
  return instance;
}

// Called with the bridge lock held exclusively.
void setOwner(Engine& e, const LindqorBridge* owner) {
  std::lock_guard stopping(e.stoppingLock);
  e.owner = owner;
}

bool fileExists(const std::string& path) {
  std::error_code error;
  return std::filesystem::is_regular_file(path, error);
}

bool folderReady(const std::string& path) {
  std::error_code error;
  std::filesystem::create_directories(path, error);
  return !error && std::filesystem::is_directory(path, error);
}

}  // namespace

// Hands the engine's callbacks to the shared object's delegate on the main queue.
struct BridgeRelay {
  using Message = std::function<void(StitcherDelegate&)>;

  // Posts `message`; the delegate is looked up when it runs, so one gone by then gets nothing.
  static void deliver(Message message) {
    LindqorBridge::MainQueuePost post;
    {
      std::lock_guard lock(relayLock());
      post = LindqorBridge::sharedInstance().post_;
    }
    if (!post) return;
    post([message = std::move(message)] {
      if (const auto delegate = LindqorBridge::sharedInstance().delegate().lock()) message(*delegate);
    });
  }

  // The shared object takes `from`'s delegate and post function (`from` empty: clears the delegate).
  static void share(const LindqorBridge* from) {
    std::lock_guard lock(relayLock());
    LindqorBridge& shared = LindqorBridge::sharedInstance();
    if (from == nullptr) {
      shared._delegate.reset();
    } else if (from != &shared) {
      shared._delegate = from->_delegate;
      shared.post_ = from->post_;
    }
  }
};

namespace {

// The engine calls back on its own threads, where an exception would end the process. Posts
// the message `make` builds; false, said on standard error, when that throws (no memory, a post
// function that refuses).
template <class Make>
bool deliverCaught(const char* what, Make make) noexcept {
  try {
    BridgeRelay::deliver(make());
    return true;
  } catch (const std::exception& e) {
    std::cerr << "LindqorBridge: " << what << " not delivered: " << e.what() << '\n';
  } catch (...) {
    std::cerr << "LindqorBridge: " << what << " not delivered\n";
  }
  return false;
}

void stitcherResetCallback() {
  deliverCaught("reset", [] { return BridgeRelay::Message([](StitcherDelegate& d) { d.stitcherDidReset(); }); });
}

void stitcherErrorCallback(ErrorCode code) {
  deliverCaught("error", [code] {
    return BridgeRelay::Message([code](StitcherDelegate& d) { d.didFailWithError(code); });
  });
}

// A result that cannot be handed on reaches the delegate as 607: the run gave it nothing.
void stitcherResultCallback(StitchOutput* output) {
  if (output == nullptr) return;
  const bool delivered = deliverCaught("result", [output] {
    return BridgeRelay::Message(
        [result = NSStitchOutput::fromRecord(*output)](StitcherDelegate& d) { d.didProduceStitchResult(result); });
  });
  if (!delivered) stitcherErrorCallback(ERROR_STITCH_EMPTY_RESULT);
}

}  // namespace

LindqorBridge::LindqorBridge(MainQueuePost post) : post_(std::move(post)) {
  engine();  // built first, so it outlives the shared object at exit
}

LindqorBridge::~LindqorBridge() { freeResources(); }

LindqorBridge& LindqorBridge::sharedInstance() {
  static LindqorBridge instance{MainQueuePost{}};
  return instance;
}

bool LindqorBridge::init(const std::string& configPath, const std::string& imageSavePath,
                         std::span<const uint8_t> /*intrinsic*/, std::span<const uint8_t> /*coeffs*/,
                         int32_t /*mode*/, const std::string& unitPath, const std::string& xfeaturePath,
                         const std::string& lightgluePath) {
  const bool ready = [&] {
    Engine& e = engine();
    std::unique_lock lock(e.lock);
    _configPath = configPath;
    _savePath = imageSavePath;
    _unitPath = unitPath;
    _xfeaturePath = xfeaturePath;
    _lightgluePath = lightgluePath;
    if (!fileExists(configPath) || !fileExists(xfeaturePath) || !fileExists(lightgluePath)) return false;
    if (!folderReady(imageSavePath)) return false;

    setOwner(e, this);
    if (e.unit == nullptr) e.unit = initUnitDetector(unitPath.c_str());
    if (e.xfeature == nullptr) e.xfeature = initXFeature(xfeaturePath.c_str());
    if (e.lightglue == nullptr) e.lightglue = initLightglue(lightgluePath.c_str());
    if (e.unit == nullptr || e.xfeature == nullptr || e.lightglue == nullptr) return false;

    if (e.stitcher != nullptr) {
      releaseStitcher(e.stitcher);
      e.stitcher = nullptr;
      BridgeRelay::share(nullptr);
    }
    e.stitcher = initStitcher(configPath.c_str(), imageSavePath.c_str(), stitcherResetCallback,
                              stitcherResultCallback, stitcherErrorCallback);
    if (e.stitcher == nullptr) return false;
    BridgeRelay::share(this);
    return true;
  }();
  if (!ready) {
    if (const auto receiver = delegate().lock()) receiver->didFailWithError(ERROR_STITCH_INIT);
  }
  return ready;
}

std::optional<NSFrameDataOutput> LindqorBridge::processFrame(const NSFrameDataInput& input) {
  Engine& e = engine();
  std::shared_lock lock(e.lock);
  const std::vector<uint8_t>& pixels = input.frameBufferData();
  if (e.stitcher == nullptr || pixels.empty()) return std::nullopt;
  const std::optional<uint64_t> expected =
      expectedFrameBufferSize(input.bufferFormat(), input.frameWidth(), input.frameHeight());
  if (!expected || *expected != pixels.size()) return std::nullopt;

  FrameDataInput record;
  FrameInput_Init(&record);
  // The engine reads the pixels through a const record, so the caller's bytes serve uncopied.
  record.buffer = const_cast<unsigned char*>(pixels.data());
  record.bufferFormat = static_cast<int32_t>(input.bufferFormat());
  record.width = input.frameWidth();
  record.height = input.frameHeight();
  record.orientation = 90;
  record.timestamp = input.frameTimestamp();
  record.imuTimestamp = input.imuTimestamp();
  FrameDataOutput answer;
  FrameOutput_Init(&answer);
  std::optional<NSFrameDataOutput> output;
  if (::processFrame(e.stitcher, &record, &answer) == 0) output = NSFrameDataOutput::fromRecord(answer);
  FrameOutput_Free(&answer);
  return output;
}

bool LindqorBridge::start(float zoom) {
  Engine& e = engine();
  std::unique_lock lock(e.lock);
  return e.stitcher != nullptr && startStitcher(e.stitcher, zoom) == 0;
}

bool LindqorBridge::stop() {
  Engine& e = engine();
  std::unique_lock lock(e.lock);
  if (e.stitcher == nullptr) return false;
  {
    std::lock_guard stopping(e.stoppingLock);
    e.stopping = e.stitcher;
    if (e.resetsWaiting > 0) abortStitcher(e.stitcher);  // a reset asked before this stop began
  }
  const int code = stopStitcher(e.stitcher);
  std::lock_guard stopping(e.stoppingLock);
  e.stopping = nullptr;
  return code == 0;
}

void LindqorBridge::reset() {
  Engine& e = engine();
  {
    // A stop holds the bridge lock until the panorama is composed: abandon that run first (or
    // have a stop that begins meanwhile abandon it), so that this reset waits only for the
    // worker to notice. Only the object that set the engine up abandons its run: an older
    // screen's bridge resetting late never ends a newer one's.
    std::lock_guard stopping(e.stoppingLock);
    if (e.owner != this) return;
    ++e.resetsWaiting;
    if (e.stopping != nullptr) abortStitcher(e.stopping);
  }
  std::unique_lock lock(e.lock);
  {
    std::lock_guard stopping(e.stoppingLock);
    --e.resetsWaiting;
  }
  if (e.stitcher != nullptr && e.owner == this) resetStitcherAsync(e.stitcher);
}

const float* LindqorBridge::getUnitPredictions() {
  Engine& e = engine();
  std::shared_lock lock(e.lock);
  if (e.stitcher == nullptr) return nullptr;
  float* units = nullptr;
  return getUnitPrediction(e.stitcher, &units) > 0 ? units : nullptr;
}

void LindqorBridge::freeResources() {
  Engine& e = engine();
  std::unique_lock lock(e.lock);
  if (e.owner == this) {
    if (e.stitcher != nullptr) releaseStitcher(e.stitcher);
    if (e.xfeature != nullptr) releaseXFeature(e.xfeature);
    if (e.lightglue != nullptr) releaseLightglue(e.lightglue);
    if (e.unit != nullptr) releaseUnitDetector(e.unit);
    e.stitcher = nullptr;
    e.xfeature = nullptr;
    e.lightglue = nullptr;
    e.unit = nullptr;
    setOwner(e, nullptr);
  }
  _configPath.clear();
  _savePath.clear();
  _unitPath.clear();
  _xfeaturePath.clear();
  _lightgluePath.clear();
}

std::weak_ptr<StitcherDelegate> LindqorBridge::delegate() const {
  std::lock_guard lock(relayLock());
  return _delegate;
}

void LindqorBridge::setDelegate(std::weak_ptr<StitcherDelegate> delegate) {
  std::lock_guard lock(relayLock());
  _delegate = std::move(delegate);
}

}  // namespace lindqor
