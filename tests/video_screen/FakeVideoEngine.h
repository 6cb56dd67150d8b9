#pragma once

#include <deque>
#include <mutex>
#include <string>
#include <vector>

#include "StitchModules/Managers/VideoStitchEngine.h"

namespace vantelle::test {

// A tracked status of the video engine: `code`, a ready shot or not, a 180 x 320 working image with
// the guide point in the middle and the hold-still ring at `progress`.
std::vector<float> trackedStatus(float code = 0, bool shotReady = false, float progress = -1);
// The status of a frame the engine lost: [0] is 0 and there is nothing more.
std::vector<float> lostStatus();

// A video engine that answers as scripted and records what it was asked; safe from any thread. Each
// tracked frame gets the next scripted status (a tracked frame without a shot when none is left).
// A shot adds "<folder>shot<N>.jpg", writes a small "preview.jpg" (its colour counts the photos)
// and "info.json" into the task folder; a deletion answered 202 drops the last one and rewrites them.
class FakeVideoEngine final : public VideoStitchEngine {
 public:
  struct Init {
    std::int32_t previewWidth = 0;
    std::int32_t previewHeight = 0;
    bool withGyroscope = false;
    bool withGravity = false;
    std::int32_t panoWidth = 0;
    std::int32_t panoHeight = 0;
    std::int32_t configWidth = 0;
    std::int32_t configHeight = 0;
  };
  // What the engine was asked.
  struct Record {
    std::vector<Init> inits;
    int frees = 0;
    std::vector<std::string> starts;  // task folders
    int stops = 0;
    int tracks = 0;
    std::vector<std::uint8_t> lastFrame;  // the bytes of the last tracked frame
    int stitches = 0;
    int deletions = 0;
    int sensorUpdates = 0;
    std::vector<std::string> photos;  // held now
  };

  // Scripted answers.
  void answerInit(int code);
  void answerStitch(int code);
  void answerDelete(int code);
  void queueStatuses(std::vector<std::vector<float>> statuses);
  // The text "info.json" gets; the default is a small JSON object.
  void writeInfo(std::string text);

  Record record() const;

  int init(const std::string& modelPath, const std::string& planogModelPath, const std::string& superPointModelPath,
           bool withGyroscope, bool withGravity, std::int32_t panoWidth, std::int32_t panoHeight,
           std::int32_t previewWidth, std::int32_t previewHeight, std::int32_t configWidth,
           std::int32_t configHeight) override;
  void free() override;
  int start(const std::string& folder, bool useFreeMode) override;
  void stop() override;
  int track(const std::uint8_t* frame) override;
  std::vector<float> getTrackingStatus() override;
  int stitch(std::uint8_t* pano, std::uint8_t* panoRoi) override;
  int deleteLastImage(std::uint8_t* pano, std::uint8_t* panoRoi) override;
  std::string getLastImagePath() override;
  std::string errorMessage(int code, bool inChinease) override;
  bool updateSensor(const platform::DeviceMotion& sensorValues, bool isGravity) override;

 private:
  void writeTaskFiles();  // under mutex_

  mutable std::mutex mutex_;
  Record record_;
  int initAnswer_ = 0;
  int stitchAnswer_ = 0;
  int deleteAnswer_ = 202;
  std::deque<std::vector<float>> statuses_;
  std::vector<float> status_;
  std::string folder_;
  std::string info_ = R"({"images": [], "version": 1})";
};

}  // namespace vantelle::test
