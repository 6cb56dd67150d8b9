#pragma once

#include <cstdint>
#include <memory>

#include <QPointer>

#include "StitchModules/Controllers/FlowReviewModel.h"
#include "platform/qt/Animation.h"
#include "platform/qt/Screen.h"

namespace platform {
class Button;
}

namespace vantelle {

class ProgressAlertView;
class SegmentSwitchView;
class StitchFlowPuzzleController;
class StitchFlowVideoController;

// The review of a finished flow capture, presented full screen by the flow screen: the recorded
// video and the stitched images as two tabs under a switch, cancel (re-shoot or quit) at the top
// left and submit at the top right. Submit waits behind a progress overlay until the flow screen
// has handed every keyframe to the host. The decisions are the model's; this screen shows them.
// Main thread only.
class StitchFlowEditController final : public platform::Screen, private FlowReviewDisplay {
 public:
  StitchFlowEditController();
  ~StitchFlowEditController() override;

  // The capture, the video permission and the re-shoot closure: set by the flow screen before it
  // presents the review.
  FlowReviewModel& model() const { return *model_; }

  const std::shared_ptr<StitchFlowVideoController>& videoVC() const { return videoVC_; }
  const std::shared_ptr<StitchFlowPuzzleController>& puzzleVC() const { return puzzleVC_; }
  // Built with the view.
  SegmentSwitchView* segmentView() const { return segmentView_; }
  platform::Button* cancelButton() const { return cancelButton_; }
  platform::Button* submitButton() const { return submitButton_; }
  // The overlay of a waiting submit; null otherwise.
  ProgressAlertView* progressAlert() const { return progressAlert_; }

  // Shows tab `index` (0 video, any other the images), sliding in from its side over 0.3 s.
  void showChild(int index);
  void submitTapped();
  // Asks whether to shoot again or to quit.
  void cancelTapped();

 protected:
  void viewDidLoad() override;
  void viewDidLayoutSubviews() override;

 private:
  void setupUI();
  // The tab's frame: 50 pt under the safe area's top to 10 pt above the switch, full width.
  QRect childFrame() const;

  void showProgress(std::int64_t current, std::int64_t total) override;
  void hideProgress() override;
  void showTab(int index) override;
  void refuseVideoTab() override;
  void dismissContainer() override;
  void dismissStack() override;

  std::shared_ptr<FlowReviewModel> model_;
  std::shared_ptr<StitchFlowVideoController> videoVC_;
  std::shared_ptr<StitchFlowPuzzleController> puzzleVC_;
  SegmentSwitchView* segmentView_ = nullptr;
  platform::Button* cancelButton_ = nullptr;
  platform::Button* submitButton_ = nullptr;
  QPointer<ProgressAlertView> progressAlert_;
  std::shared_ptr<platform::Screen> shownChild_;
  QPointer<platform::ViewAnimation> slide_;  // the shown tab's slide into place
  int slideOffset_ = 0;                      // where that slide has the tab now, across
};

}  // namespace vantelle
