/*
 * Builds photo-screen models whose callbacks land in plain vectors, and steps them through virtual
 * time on one manual executor. A test makes a screen, hands it frames or engine answers, advances
 * the clock and then reads the vectors. The constructor hooks the process-wide log reporter and
 * notification centre up to those vectors, and the destructor takes the hooks away again before it
 * drains the queues.
 */
#include "photo_screen/PhotoScreenFixture.h"

#include <chrono>
#include <mutex>

#include <opencv2/imgproc.hpp>

#include "Utils/LocalizationHelper.h"
#include "Utils/LogReporter.h"
#include "Utils/NotificationNames.h"
#include "platform/dispatch/Clock.h"

namespace photo_screen_test {

using vantelle::CVCallbackModel;
using vantelle::CVHandlerType;

void RecordingView::takePhotoAnimation(const cv::Mat& image, std::function<void()> completion) {
  animatedImages.push_back(image);
  // The completion runs once the test has moved virtual time on by 500 ms, so a take stays in
  // flight until then.
  main_->postAfter(std::chrono::milliseconds(500), std::move(completion));
}

PhotoScreenTest::PhotoScreenTest() {
  vantelle::LocalizationHelper::shared().setLanguage(vantelle::CameraSDKLanguage::English);
  vantelle::LogReporter::shared().setOnTaggedLog(
      [this](const std::string& tag, const std::string& message) { reports.emplace_back(tag, message); });
  n2fObserver_ = platform::NotificationCenter::shared().addObserver(
      vantelle::NotificationNames::n2f, nullptr,
      [this](const platform::Notification& notification) { closeNotifications.push_back(notification.userInfo); });
}

PhotoScreenTest::~PhotoScreenTest() {
  // Both hooks capture this, so they go before the drain: what the last tasks report or post no
  // longer reaches the vectors.
  platform::NotificationCenter::shared().removeObserver(n2fObserver_);
  vantelle::LogReporter::shared().setOnTaggedLog({});
  // What a screen posts as it goes (a camera's last stop) runs, as a host's queues would run it: a
  // task left pending would keep its session, the session its camera and the camera these queues.
  queues->drain();
}

std::shared_ptr<vantelle::StitchCameraModel> PhotoScreenTest::makeScreen(const vantelle::CameraConfig& config) {
  auto screen = vantelle::StitchCameraModel::make(config, "scene");
  screen->takeSinglePhotoCallback = [this](bool kept, const cv::Mat& image, std::int64_t count, const std::string& pair,
                                           const std::string& photoId, float) {
    photoCalls.push_back({kept, image, count, pair, photoId});
  };
  screen->endTakePhotoCallback = [this](const std::vector<vantelle::ParameterImager>& photos, const cv::Mat& panorama,
                                        const std::string& info) { endCalls.push_back({photos, panorama, info}); };
  screen->cancelTakePhotoCallback = [this](const std::vector<std::string>& paths) { cancelCalls.push_back(paths); };
  screen->eventCallBack = [this](int verdict, int second) { eventCalls.emplace_back(verdict, second); };
  // The view is attached before load, so that anything load asks of the widgets is recorded.
  screen->setView(view);
  screen->load();
  return screen;
}

void PhotoScreenTest::deliver(vantelle::StitchCameraModel& screen, const cv::Mat& bgra, bool withArtwork) {
  cv::Mat bgr;
  cv::cvtColor(bgra, bgr, cv::COLOR_BGRA2BGR);
  // The artwork is a deep copy that shares no pixels with the preview frame; an empty Mat stands
  // for a delivery without a shot.
  screen.didFetchDataOutputSampleBuffer(bgra, bgr, withArtwork ? bgr.clone() : cv::Mat());
}

cv::Mat PhotoScreenTest::plainFrame(int blue, int green, int red) {
  return cv::Mat(640, 360, CV_8UC4, cv::Scalar(blue, green, red, 255));
}

CVCallbackModel trackAnswer(bool valid, bool hasHint, std::int32_t overlap) {
  CVCallbackModel answer;
  answer.isValidHintLines = valid;
  answer.hasHint = hasHint;
  answer.hintOverlap = overlap;
  // Four corners as x, y pairs: (150, 120), (340, 110), (345, 540) and (155, 530).
  answer.hintPoints = {150, 120, 340, 110, 345, 540, 155, 530};
  answer.hintLineWidth = 360;
  answer.hintLineHeight = 640;
  return answer;
}

void PhotoScreenTest::advance(double seconds) { queues->advance(platform::durationFromSeconds(seconds)); }

std::vector<std::string> PhotoScreenTest::reportsOf(const std::string& tag) const {
  std::vector<std::string> found;
  for (const auto& [reportTag, message] : reports) {
    if (reportTag == tag) found.push_back(message);
  }
  return found;
}

}  // namespace photo_screen_test
