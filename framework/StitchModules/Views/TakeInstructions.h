#pragma once

#include <string>
#include <vector>

#include <QPointer>
#include <QWidget>

#include "StitchModules/Views/GuideButtons.h"
#include "StitchModules/Views/InstructionsModel.h"
#include "platform/qt/Animation.h"
#include "platform/qt/ScrollView.h"

namespace vantelle {

// The shooting instructions of a capture mode: full-screen guide pages with page dots and a close
// button, shown once per app version unless the host asks for them on every start, and a guide
// button at the top right that opens a menu of the mode guide and, when the host gave a task guide
// image, the task guide. The panel itself is never shown: initView places every part directly in
// the parent view, above what the screen added before and below what it adds later. Each panel
// keeps its own task guide path. Main thread only.
class TakeInstructions final : public QWidget {
 public:
  TakeInstructions();

  // Sets the panel up in `parentView` for `guideType` ("classic", "video" or "flow") and opens the
  // mode guide unless the show-once rule hides it; once.
  void initView(QWidget& parentView, std::string guideType, bool isFirstUse, std::string guideTaskPath);

  // The control actions.
  void closeInstructions();
  void showGuidClick();
  void showGuidTaskClick();
  void showGuidButtonClick();

  GuideButton* btnGuid() const { return btnGuid_; }
  TriangleButtonView* btnShowModeGuid() const { return btnShowModeGuid_; }
  GuideTaskButtonView* btnShowTaskGuid() const { return btnShowTaskGuid_; }
  QWidget* splitLine() const { return splitLine_; }
  platform::ScrollView* scrollView() const { return scrollView_; }
  platform::Button* btnClose() const { return btnClose_; }
  const std::vector<QPointer<platform::Button>>& btnRadius() const { return btnRadius_; }
  GuidePageState::Guide showGuideType() const { return pages_.showGuideType(); }
  int checkedIndex() const { return pages_.checkedIndex(); }
  bool isAllowClose() const { return pages_.isAllowClose(); }
  const std::string& guideType() const { return guideType_; }

 private:
  void setupScrollView();
  void setupCloseButton();
  void setupPageIndicatorButtons();
  void setupGuideButtons();
  void setupTaskGuideButton();
  void updateVisibility(bool isHidden);
  void updateButtonLayout();
  void showGuidPage();
  void startAnimatingWithRect(bool isOpen);
  void scrollViewDidScroll();
  void checkedChangeItem();
  void loadGuideImages();
  void loadTaskGuideImage();
  void clearPages();
  bool hasTaskGuide() const { return !guidePath_.empty(); }

  bool isInit_ = false;
  std::string guideType_ = "video";
  std::string guidePath_;
  GuidePageState pages_{3};
  QPointer<QWidget> parentView_;
  // Made with the panel; placed in the parent view by initView, which then owns them.
  QPointer<GuideButton> btnGuid_;
  QPointer<TriangleButtonView> btnShowModeGuid_;
  QPointer<GuideTaskButtonView> btnShowTaskGuid_;
  QPointer<QWidget> splitLine_;
  QPointer<platform::ScrollView> scrollView_;
  QPointer<platform::Button> btnClose_;
  std::vector<QPointer<platform::Button>> btnRadius_;
  QPointer<platform::ViewAnimation> slide_;  // of the pages
};

}  // namespace vantelle
