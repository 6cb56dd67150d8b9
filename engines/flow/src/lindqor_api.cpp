#include "flow/src/lindqor_api.h"

#include <exception>
#include <iostream>
#include <string>

#include "flow/src/cvml/lightglue.h"
#include "flow/src/cvml/unit_detector.h"
#include "flow/src/cvml/xfeature.h"
#include "flow/src/stitch/stitcher.h"

namespace {

lindqor::Stitcher* stitcherOf(StitcherHandle handle) { return reinterpret_cast<lindqor::Stitcher*>(handle); }

// Runs `make`, turning a thrown failure into NULL with its reason on standard error.
template <class Handle, class Make>
Handle create(Make make) {
  try {
    return reinterpret_cast<Handle>(make());
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  } catch (...) {
  }
  return nullptr;
}

// Runs `call` on the stitcher behind `handle`: -1 for NULL, 1 when it throws.
template <class Body>
int call(StitcherHandle handle, Body body) {
  if (handle == nullptr) return -1;
  try {
    return body(*stitcherOf(handle));
  } catch (const std::exception& e) {
    std::cerr << e.what() << '\n';
  } catch (...) {
  }
  return 1;
}

template <class Network, class Handle>
int release(Handle handle) {
  if (handle == nullptr) return -1;
  delete reinterpret_cast<Network*>(handle);
  return 0;
}

}  // namespace

extern "C" {

StitcherHandle initStitcher(const char* configPath, const char* savePath, StitcherResetCallback resetCallback,
                            StitcherResultCallback resultCallback, StitcherErrorCallback errorCallback) {
  if (configPath == nullptr || savePath == nullptr) return nullptr;
  return create<StitcherHandle>(
      [&] { return new lindqor::Stitcher(configPath, savePath, resetCallback, resultCallback, errorCallback); });
}

StitcherHandle initStitcherFromBuffer(const unsigned char* config, size_t length, const char* savePath,
                                      StitcherResetCallback resetCallback, StitcherResultCallback resultCallback,
                                      StitcherErrorCallback errorCallback) {
  if (savePath == nullptr) return nullptr;
  return create<StitcherHandle>([&] {
    return new lindqor::Stitcher(config, length, savePath, resetCallback, resultCallback, errorCallback);
  });
}

int startStitcher(StitcherHandle handle, float zoom) {
  return call(handle, [zoom](lindqor::Stitcher& s) { return s.start(zoom); });
}

int stopStitcher(StitcherHandle handle) {
  return call(handle, [](lindqor::Stitcher& s) { return s.stop(); });
}

int processFrame(StitcherHandle handle, const FrameDataInput* input, FrameDataOutput* output) {
  return call(handle, [input, output](lindqor::Stitcher& s) { return s.processFrame(input, output); });
}

int resetStitcherAsync(StitcherHandle handle) {
  return call(handle, [](lindqor::Stitcher& s) { return s.reset(); });
}

void abortStitcher(StitcherHandle handle) {
  (void)call(handle, [](lindqor::Stitcher& s) {
    s.abort();
    return 0;
  });
}

int releaseStitcher(StitcherHandle handle) {
  if (handle == nullptr) return -1;
  delete stitcherOf(handle);
  return 0;
}

int getUnitPrediction(StitcherHandle handle, float** units) {
  return call(handle, [units](lindqor::Stitcher& s) { return s.getUnitPrediction(units); });
}

UnitDetectorHandle initUnitDetector(const char* modelPath) {
  return create<UnitDetectorHandle>([&] { return new cvml::UnitDetector(modelPath); });
}

UnitDetectorHandle initUnitDetectorFromBuffer(const unsigned char* model, size_t length) {
  return create<UnitDetectorHandle>([&] { return new cvml::UnitDetector(model, length); });
}

XFeatureHandle initXFeature(const char* modelPath) {
  return create<XFeatureHandle>([&] { return new cvml::XFeature(modelPath); });
}

XFeatureHandle initXFeatureFromBuffer(const unsigned char* model, size_t length) {
  return create<XFeatureHandle>([&] { return new cvml::XFeature(model, length); });
}

LightglueHandle initLightglue(const char* modelPath) {
  return create<LightglueHandle>([&] { return new cvml::Lightglue(modelPath); });
}

LightglueHandle initLightglueFromBuffer(const unsigned char* model, size_t length) {
  return create<LightglueHandle>([&] { return new cvml::Lightglue(model, length); });
}

int releaseUnitDetector(UnitDetectorHandle handle) { return release<cvml::UnitDetector>(handle); }

int releaseXFeature(XFeatureHandle handle) { return release<cvml::XFeature>(handle); }

int releaseLightglue(LightglueHandle handle) { return release<cvml::Lightglue>(handle); }

}  // extern "C"
