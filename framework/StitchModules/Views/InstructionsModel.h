#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <QRectF>

namespace vantelle {

// The rules of the shooting-instructions panel that need no widget: its pages and their images, the
// show-once rule, the guide menu's cards and which page the user is on.

// The number of mode-guide pages of `guideType` ("classic", "video" or "flow"): 2 for "flow", else 3.
int guideImageCount(std::string_view guideType);

// The code that names the guide images of interface language `languageCode`: "cn" or "hant" for
// Chinese, else the first of "en", "pt", "fr", "es", "th", "it", "MM" the code contains, else "en".
std::string guideLocaleCode(std::string_view languageCode);

// The image of page `page` (from 1) of `guideType`'s guide in `localeCode`:
// "img_<guideType>_stitching_guide_<localeCode>_<page>".
std::string guidePageImageName(std::string_view guideType, std::string_view localeCode, int page);

// The user-defaults key of the app version whose guide of `guideType` was last closed.
std::string guideVersionKey(std::string_view guideType);

// The show-once rule: the panel starts hidden only when the host does not ask for it on every start
// and the stored version equals the app version, two absent ones included. Closing stores "" for an
// app without a version, which then never equals its absent version: such an app shows the panel at
// every set-up once it has been closed.
bool shouldHideByDefault(const std::optional<std::string>& appVersion, const std::optional<std::string>& storedVersion,
                         bool isFirstUse);

// The 8 x 8 pt dot of page `index` of `count` on a W x H screen: a centred row, 16 pt apart, 84 pt
// above the bottom edge.
QRectF pageDotFrame(double W, double H, int count, int index);

// The page nearest to the horizontal content offset `offsetX` of pages `pageWidth` wide.
int pageIndexAt(double offsetX, double pageWidth);

// The guide menu's cards under the guide button, sharing the right edge W - 10: the mode card (when
// it has a title), the task card and the 1 pt separator above it (when the task card has a title).
struct GuideMenuLayout {
  double cardWidth = 170;
  std::optional<QRectF> modeCard;
  std::optional<QRectF> taskCard;
  std::optional<QRectF> separator;
};
// The layout on a screen W wide under a status bar sb high, from the width each titled card needs
// (its title and content insets); cards are 170 pt wide, or 32 pt more than the wider of them needs.
GuideMenuLayout guideMenuLayout(double W, double sb, std::optional<double> modeFittedWidth,
                                std::optional<double> taskFittedWidth);

// Which guide the pages show and whether the user may close them. The mode guide can be closed once
// its last page has been reached; from then on, and always on the task guide, closing is allowed.
class GuidePageState {
 public:
  enum class Guide { mode = 1, task = 2 };

  explicit GuidePageState(int imageCount) : imageCount_(imageCount) {}

  Guide showGuideType() const { return showGuideType_; }
  int checkedIndex() const { return checkedIndex_; }
  bool isAllowClose() const { return isAllowClose_; }

  void openModeGuide() { showGuideType_ = Guide::mode; }
  // The task guide has one page, which may be closed at once.
  void openTaskGuide();
  // The mode guide's pages were scrolled to page `index`.
  void pageShown(int index);
  // Whether the close button closes the pages now.
  bool mayClose() const { return isAllowClose_ || showGuideType_ != Guide::mode; }

 private:
  int imageCount_;
  Guide showGuideType_ = Guide::mode;
  int checkedIndex_ = 0;
  bool isAllowClose_ = false;  // never reset once set
};

}  // namespace vantelle
