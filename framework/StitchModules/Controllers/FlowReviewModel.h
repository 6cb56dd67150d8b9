#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/NotificationCenter.h"

namespace vantelle {

// The files of one finished flow capture, as the flow screen hands them to its review.
struct FlowReviewCapture {
  std::optional<std::filesystem::path> videoURL;  // the recorded MPEG-4 video
  std::vector<std::string> takeImages;            // full-size keyframe JPEGs, capture order
  std::vector<std::string> compressedImages;      // their reduced copies, same order and count
  std::string panoramaPath;                       // the panorama JPEG
};

// What the review's decisions ask of the screen that shows it.
class FlowReviewDisplay {
 public:
  virtual ~FlowReviewDisplay() = default;
  // Shows the progress overlay, made when there is none, with `current` of `total` handed over.
  virtual void showProgress(std::int64_t current, std::int64_t total) = 0;
  // Fades the progress overlay out and forgets it.
  virtual void hideProgress() = 0;
  // Selects tab `index` (0 video, 1 images) in the switch and shows it.
  virtual void showTab(int index) = 0;
  // Tells the user that the video of this capture may not be viewed.
  virtual void refuseVideoTab() = 0;
  // Closes the review alone, back to the capture screen.
  virtual void dismissContainer() = 0;
  // Closes the whole presented stack: the entry screen, the capture screen and the review.
  virtual void dismissStack() = 0;
};

// The decisions of the flow review container, without widgets: the submit that waits until the
// capture screen has handed every keyframe to the host, the tab rule, re-shooting and quitting.
// Main thread only; made by make() so that its queued work holds it weakly.
class FlowReviewModel : public std::enable_shared_from_this<FlowReviewModel> {
 public:
  // A model for `display`, which must outlive it (the screen owns its model).
  static std::shared_ptr<FlowReviewModel> make(FlowReviewDisplay& display);
  // Stops observing the handover's progress.
  ~FlowReviewModel();
  FlowReviewModel(const FlowReviewModel&) = delete;
  FlowReviewModel& operator=(const FlowReviewModel&) = delete;

  // Set by the flow screen before the review opens.
  FlowReviewCapture capture;
  bool enableUploadVideo = false;        // whether the video tab may be opened
  std::function<void()> reshootCallBack;  // called on re-do and on quit
  std::function<void()> quitCallBack;     // called on quit, after reshootCallBack

  // The last "current" and "total" of "imageProcessProgress"; none before the first.
  std::optional<std::int64_t> processCurrent() const { return processCurrent_; }
  std::optional<std::int64_t> processTotal() const { return processTotal_; }
  // True while a submit waits behind the progress overlay.
  bool isWaiting() const { return waiting_; }

  // Observes "imageProcessProgress" from any sender until the model goes.
  void startObservingProgress();

  // The tab switch asks for tab `index`: shown when the video may be viewed, refused otherwise.
  void selectTab(int index);

  // Reports the submit, checks on the next turn of the main queue whether the handover is done
  // (finish) or not (wait behind the overlay), and deletes the reduced copies at once either way.
  void submitTapped();

  // Cancel's answers: both delete the capture's files (never the panorama) and call
  // reshootCallBack; re-do closes the review, quit calls quitCallBack and closes the whole stack.
  void redo();
  void quit();

 private:
  explicit FlowReviewModel(FlowReviewDisplay& display) : display_(display) {}

  // Finishes when "current" equals "total" (both unset counts as equal), waits otherwise. A check
  // after the finish does nothing: one submit posts and dismisses once.
  void checkSubmit();
  void finish();
  void handleProgressUpdate(const platform::Notification& notification);
  void deleteImageFileAndVideoFile() const;

  FlowReviewDisplay& display_;
  std::optional<std::int64_t> processCurrent_;
  std::optional<std::int64_t> processTotal_;
  bool waiting_ = false;   // the progress overlay is up
  bool finished_ = false;  // the submit went out
  platform::ObserverToken progressObserver_;
};

}  // namespace vantelle
