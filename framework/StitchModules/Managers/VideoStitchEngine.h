#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "Tools/MarvaneDelegate.h"

namespace vantelle {

// What the video screen asks of the video engine, call for call as the facade answers it, so that
// tests can answer in its place. Threads as the facade's: updateSensor and errorMessage from any
// thread, every other call serialised by the caller.
class VideoStitchEngine {
 public:
  virtual ~VideoStitchEngine() = default;

  // 0, or the set-up code (302, 303, 304, 307, 313).
  virtual int init(const std::string& modelPath, const std::string& planogModelPath,
                   const std::string& superPointModelPath, bool withGyroscope, bool withGravity,
                   std::int32_t panoWidth, std::int32_t panoHeight, std::int32_t previewWidth,
                   std::int32_t previewHeight, std::int32_t configWidth, std::int32_t configHeight) = 0;
  virtual void free() = 0;
  // 0, 300, 310, 311 or 312.
  virtual int start(const std::string& folder, bool useFreeMode) = 0;
  virtual void stop() = 0;
  // Tracks one packed landscape NV12 frame of the initialised preview size; the frame's code.
  virtual int track(const std::uint8_t* frame) = 0;
  // The status of the last tracked frame: 1, 27 or 29 values, none before the first.
  virtual std::vector<float> getTrackingStatus() = 0;
  // 0 or an error code (301).
  virtual int stitch(std::uint8_t* pano, std::uint8_t* panoRoi) = 0;
  // 202 when the last photo was dropped; 203 or 301.
  virtual int deleteLastImage(std::uint8_t* pano, std::uint8_t* panoRoi) = 0;
  virtual std::string getLastImagePath() = 0;
  virtual std::string errorMessage(int code, bool inChinease) = 0;
  // Hands the engine one motion sample; false when it refused it.
  virtual bool updateSensor(const platform::DeviceMotion& sensorValues, bool isGravity) = 0;
};

// The engine itself, through the video screen's holder of its facade.
class MarvaneVideoEngine final : public VideoStitchEngine {
 public:
  int init(const std::string& modelPath, const std::string& planogModelPath, const std::string& superPointModelPath,
           bool withGyroscope, bool withGravity, std::int32_t panoWidth, std::int32_t panoHeight,
           std::int32_t previewWidth, std::int32_t previewHeight, std::int32_t configWidth,
           std::int32_t configHeight) override {
    return videoSDK_.mMarvane.init(modelPath, planogModelPath, superPointModelPath, withGyroscope, withGravity,
                                   panoWidth, panoHeight, previewWidth, previewHeight, configWidth, configHeight);
  }
  void free() override { videoSDK_.mMarvane.free(); }
  int start(const std::string& folder, bool useFreeMode) override { return videoSDK_.mMarvane.start(folder, useFreeMode); }
  void stop() override { videoSDK_.mMarvane.stop(); }
  int track(const std::uint8_t* frame) override { return videoSDK_.mMarvane.track(frame); }
  std::vector<float> getTrackingStatus() override { return videoSDK_.mMarvane.getTrackingStatus(); }
  int stitch(std::uint8_t* pano, std::uint8_t* panoRoi) override { return videoSDK_.mMarvane.stitch(pano, panoRoi); }
  int deleteLastImage(std::uint8_t* pano, std::uint8_t* panoRoi) override {
    return videoSDK_.mMarvane.deleteLastImage(pano, panoRoi);
  }
  std::string getLastImagePath() override { return videoSDK_.mMarvane.getLastImagePath(); }
  std::string errorMessage(int code, bool inChinease) override { return videoSDK_.mMarvane.errorMessage(code, inChinease); }
  bool updateSensor(const platform::DeviceMotion& sensorValues, bool isGravity) override {
    return videoSDK_.updateSensor(sensorValues, isGravity);
  }

 private:
  MarvaneDelegate videoSDK_;
};

}  // namespace vantelle
