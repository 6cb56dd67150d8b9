#include "Marvane.h"

#include "video/cpp/src/StitchConfig.h"
#include "video/cpp/src/Stitcher.h"

Marvane::Marvane() : mEngine(Retail::Stitcher::shared()) {}

int Marvane::init(const std::string& modelPath, const std::string& planogModelPath,
                  const std::string& superPointModelPath, bool withGyroscope, bool withGravity,
                  std::int32_t panoWidth, std::int32_t panoHeight, std::int32_t previewWidth,
                  std::int32_t previewHeight, std::int32_t configWidth, std::int32_t configHeight) {
  Retail::StitchConfig config;
  config.withGyroscope = withGyroscope;
  config.withGravity = withGravity;
  config.modelPath = modelPath;
  config.planogModelPath = planogModelPath;
  config.superPointModelPath = superPointModelPath;
  config.panoWidth = panoWidth;
  config.panoHeight = panoHeight;
  config.previewWidth = previewWidth;
  config.previewHeight = previewHeight;
  config.useNV12 = true;
  config.width = configWidth;
  config.height = configHeight;
  return mEngine.init(config);
}

void Marvane::free() { mEngine.free(); }

int Marvane::start(const std::string& folder, bool useFreeMode) {
  return mEngine.start(folder, useFreeMode);
}

void Marvane::stop() { mEngine.stop(); }

int Marvane::track(const std::uint8_t* frame) { return mEngine.track(frame); }

int Marvane::stitch(std::uint8_t* pano, std::uint8_t* panoRoi) { return mEngine.stitch(pano, panoRoi); }

int Marvane::deleteLastImage(std::uint8_t* pano, std::uint8_t* panoRoi) {
  return mEngine.deleteLastImage(pano, panoRoi);
}

bool Marvane::updateSensor(std::span<const float> values) { return mEngine.updateSensor(values); }

std::vector<float> Marvane::getTrackingStatus() { return mEngine.getTrackingStatus(); }

std::string Marvane::errorMessage(int code, bool inChinease) {
  return Retail::Stitcher::errorMessage(code, inChinease);
}

std::string Marvane::getLastImagePath() { return mEngine.getLastImagePath(); }

double Marvane::evaluateFPS(const std::string& path) {
  double fps = 0;
  mEngine.evaluateFPS(path, fps);
  return fps;
}

void Marvane::shootManually() { mEngine.shootManually(); }
