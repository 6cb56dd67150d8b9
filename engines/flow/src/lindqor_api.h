// The flow engine's exported functions: plain C names over the records of
// flow/src/common/records.h. No C++ exception leaves them.
#pragma once

#include <cstddef>

#include "flow/src/common/records.h"

extern "C" {

// Opaque handles: a stitcher and the three process-wide networks.
typedef struct LindqorStitcher* StitcherHandle;
typedef struct LindqorUnitDetector* UnitDetectorHandle;
typedef struct LindqorXFeature* XFeatureHandle;
typedef struct LindqorLightglue* LightglueHandle;

// A stitcher reading the configuration JSON file at configPath and writing its files into
// savePath (created, one level); NULL when an argument is missing or construction fails, with
// the reason on standard error. All three callbacks are required.
StitcherHandle initStitcher(const char* configPath, const char* savePath, StitcherResetCallback resetCallback,
                            StitcherResultCallback resultCallback, StitcherErrorCallback errorCallback);
// The same with the configuration JSON in `length` bytes at `config`.
StitcherHandle initStitcherFromBuffer(const unsigned char* config, size_t length, const char* savePath,
                                      StitcherResetCallback resetCallback, StitcherResultCallback resultCallback,
                                      StitcherErrorCallback errorCallback);
// Begins the stitcher's one run and its worker thread: 0; 1 when it has run or been reset
// before, or no thread can be started; -1 for a NULL handle. `zoom` is not used.
int startStitcher(StitcherHandle handle, float zoom);
// Ends the run; returns after the result callback (or the error callback with 603 or 607) has
// run on the worker: 0; 1 after an internal failure; -1 for a NULL handle.
int stopStitcher(StitcherHandle handle);
// Handles one frame on the caller's thread: 0 with `output` filled (untouched after a reset);
// 1 after reporting 602 or 606 through the error callback; -1 for a NULL handle.
int processFrame(StitcherHandle handle, const FrameDataInput* input, FrameDataOutput* output);
// Abandons the run and deletes its keyframe files; returns when done: 0; 1 after an internal
// failure; -1 for a NULL handle.
int resetStitcherAsync(StitcherHandle handle);
// Abandons the run without waiting, also while stopStitcher runs on another thread: that stop
// returns without composing or reporting, and resetStitcherAsync still deletes the keyframe
// files. Nothing for a NULL handle.
void abortStitcher(StitcherHandle handle);
// Destroys the stitcher (a running worker ends without composing): 0, or -1 for a NULL handle.
int releaseStitcher(StitcherHandle handle);
// Writes nothing: 0, or -1 for a NULL handle.
int getUnitPrediction(StitcherHandle handle, float** units);

// Each loader publishes its network as the process-wide instance the stitchers use; NULL when
// the model cannot be loaded. Release a network only after every stitcher that uses it.
UnitDetectorHandle initUnitDetector(const char* modelPath);
UnitDetectorHandle initUnitDetectorFromBuffer(const unsigned char* model, size_t length);
XFeatureHandle initXFeature(const char* modelPath);
XFeatureHandle initXFeatureFromBuffer(const unsigned char* model, size_t length);
LightglueHandle initLightglue(const char* modelPath);
LightglueHandle initLightglueFromBuffer(const unsigned char* model, size_t length);
// Destroy a network: 0, or -1 for a NULL handle.
int releaseUnitDetector(UnitDetectorHandle handle);
int releaseXFeature(XFeatureHandle handle);
int releaseLightglue(LightglueHandle handle);

}  // extern "C"
