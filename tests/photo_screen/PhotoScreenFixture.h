#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/core/mat.hpp>

#include "Model/CameraConfig.h"
#include "StitchModules/Controllers/StitchCameraModel.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/NotificationCenter.h"

namespace photo_screen_test {

// Keeps what the model asks of its widgets. The take animation ends 0.5 s later on the main queue,
// as the real one does.
class RecordingView final : public vantelle::StitchCameraView {
 public:
  struct CountdownEnd {
    std::string title;
    std::string actionTitle;
    std::function<void()> action;
  };

  explicit RecordingView(std::shared_ptr<platform::Executor> main) : main_(std::move(main)) {}

  std::vector<vantelle::PhotoSeriesAlert> alerts;
  std::vector<CountdownEnd> countdownEnds;
  std::vector<std::int64_t> masks;
  std::vector<cv::Mat> panoramas;
  std::vector<cv::Mat> animatedImages;
  bool tiltGuideHidden = true;

  void modelChanged() override {}
  void previewStripChanged() override {}
  void takePhotoAnimation(const cv::Mat& image, std::function<void()> completion) override;
  void showAlert(vantelle::PhotoSeriesAlert alert) override { alerts.push_back(std::move(alert)); }
  void showCountdownEnd(std::string title, std::string actionTitle, std::function<void()> action) override {
    countdownEnds.push_back({std::move(title), std::move(actionTitle), std::move(action)});
  }
  void showFramingMask(std::int64_t maskStyle) override { masks.push_back(maskStyle); }
  void showPanorama(const cv::Mat& image) override { panoramas.push_back(image); }
  void showTilt(double, double, bool) override { tiltGuideHidden = false; }
  void angleAdapted() override { tiltGuideHidden = true; }
  bool isTiltGuideHidden() const override { return tiltGuideHidden; }

 private:
  std::shared_ptr<platform::Executor> main_;
};

// One call of takeSinglePhotoCallback.
struct PhotoCall {
  bool kept = false;
  cv::Mat image;
  std::int64_t count = 0;
  std::string pair;
  std::string photoId;
};

// One call of endTakePhotoCallback.
struct EndCall {
  std::vector<vantelle::ParameterImager> photos;
  cv::Mat panorama;
  std::string info;
};

// An engine answer for a track frame with a hint box over most of a 360 x 640 hint frame.
vantelle::CVCallbackModel trackAnswer(bool valid, bool hasHint, std::int32_t overlap);

// Every queue of the process, the main one included, is one ManualExecutor stepped by the test;
// English texts; the tagged reports, the close notifications and the screen's closures are kept.
class PhotoScreenTest : public ::testing::Test {
 protected:
  PhotoScreenTest();
  ~PhotoScreenTest() override;

  // A loaded screen model for `config`, its closures recorded and `view` as its widgets.
  std::shared_ptr<vantelle::StitchCameraModel> makeScreen(const vantelle::CameraConfig& config = {});

  // Hands the model one delivery of the camera made from `bgra` (360 x 640, B, G, R, A), with the
  // frame as the shot's artwork when `withArtwork`.
  static void deliver(vantelle::StitchCameraModel& screen, const cv::Mat& bgra, bool withArtwork = false);
  // A plain 360 x 640 frame of one colour.
  static cv::Mat plainFrame(int blue = 90, int green = 140, int red = 200);

  // Advances virtual time by `seconds`, running what falls due.
  void advance(double seconds);
  // The reports of `tag`, in order.
  std::vector<std::string> reportsOf(const std::string& tag) const;

  std::shared_ptr<platform::ManualExecutor> queues = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{queues};
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(queues)};
  std::shared_ptr<RecordingView> view = std::make_shared<RecordingView>(queues);

  std::vector<PhotoCall> photoCalls;
  std::vector<EndCall> endCalls;
  std::vector<std::vector<std::string>> cancelCalls;
  std::vector<std::pair<int, int>> eventCalls;
  std::vector<std::pair<std::string, std::string>> reports;  // tag, message
  std::vector<nlohmann::json> closeNotifications;            // user information of each "N2FNotification"

 private:
  platform::ObserverToken n2fObserver_;
};

}  // namespace photo_screen_test
