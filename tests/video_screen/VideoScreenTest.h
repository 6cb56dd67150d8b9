#pragma once

#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "StitchModules/Managers/VideoScreenModel.h"
#include "cameras/VirtualCameras.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/devices/ScriptedMotionSource.h"
#include "video_screen/FakeVideoEngine.h"

namespace vantelle::test {

// What the model showed, as a display records it; the start check answers `upright`.
class RecordingDisplay final : public VideoScreenDisplay {
 public:
  struct Hint {
    std::string message;
    int level = 0;
  };
  struct PlatformAlert {
    std::string title;
    std::string actionTitle;
    std::function<void()> action;
  };

  bool upright = true;
  VideoControls controls;
  int sensorChecks = 0;
  std::vector<std::vector<float>> drawn;
  std::vector<Hint> hints;
  std::vector<int> codes;
  std::vector<cv::Mat> panoramas;
  std::vector<VideoAlert> alerts;
  std::vector<PlatformAlert> platformAlerts;

  void controlsChanged(const VideoControls& now) override { controls = now; }
  bool sensorChecked(const platform::DeviceMotion&, float, float) override {
    ++sensorChecks;
    return upright;
  }
  void updateDrawData(std::vector<float> status) override { drawn.push_back(std::move(status)); }
  void hintGuideMessage(const std::string& message, int level) override { hints.push_back({message, level}); }
  void callbackSDKError(int code) override { codes.push_back(code); }
  void showPanorama(const cv::Mat& image) override { panoramas.push_back(image); }
  void showAlert(VideoAlert alert) override { alerts.push_back(std::move(alert)); }
  void showPlatformAlert(std::string title, std::string actionTitle, std::function<void()> action) override {
    platformAlerts.push_back({std::move(title), std::move(actionTitle), std::move(action)});
  }
};

// What the host's closures received.
struct HostRecord {
  struct Photo {
    bool keep = false;
    std::string path;
    int index = 0;
    std::string pairJson;
    std::string id;
    float value = 0;
    std::thread::id thread;
  };
  struct End {
    std::vector<std::string> photos;
    std::string panorama;
    std::string info;
  };

  std::mutex mutex;  // photos arrive on the sample queue
  std::vector<Photo> photos;
  std::vector<End> ends;
  std::vector<std::vector<std::string>> cancels;
  std::vector<bool> modeChanges;

  std::vector<Photo> photoCalls() {
    const std::lock_guard lock(mutex);
    return photos;
  }
  // Callbacks that record into this record, which must outlive them.
  VideoScreenCallbacks callbacks();
};

// Tagged reports the host would get, recorded while the fixture lives.
struct ReportRecord {
  ReportRecord();
  ~ReportRecord();
  std::vector<std::pair<std::string, std::string>> reports() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::pair<std::string, std::string>> reports_;
};

// A back camera with 1280x720 and 1920x1080 formats that takes only the 720p preset.
std::shared_ptr<platform::FakeCaptureDevice> hdCamera(std::string uniqueID = "hd");

// A 720p back camera (1280x720 and 1920x1080 formats, only the 720p preset) beside the virtual
// queues of VirtualCamerasTest, scripted motion, a fake engine and a model showing itself on a
// recording display and reporting to a recording host.
class VideoScreenTest : public VirtualCamerasTest {
 protected:
  VideoScreenTest();
  ~VideoScreenTest() override;
  void SetUp() override;

  // A new model with the settings `settings`, loaded, with motion started and the camera set up.
  void open(VideoScreenSettings settings = {});
  // Delivers `count` camera frames, each followed by a settle.
  void deliverFrames(int count);
  // Starts a task and takes `count` photos, each on the next tracked frame.
  void takePhotos(int count);
  // The photo paths the model holds.
  std::vector<std::string> photoPaths() const;

  std::shared_ptr<platform::FakeCaptureDevice> camera = hdCamera();
  std::shared_ptr<platform::ScriptedMotionSource> motion = std::make_shared<platform::ScriptedMotionSource>();
  platform::ScopedMotionSource motionScope{motion};
  std::shared_ptr<FakeVideoEngine> engine = std::make_shared<FakeVideoEngine>();
  RecordingDisplay display;
  HostRecord host;
  ReportRecord reports;
  std::shared_ptr<VideoScreenModel> model;
  platform::MediaTime nextFrameTime{0, 30};
};

}  // namespace vantelle::test
