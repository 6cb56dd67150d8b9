/*
 * Holds the instruction panel's naming, layout and paging rules as plain functions and one small
 * state class. The functions depend on their arguments alone. GuidePageState carries the current
 * guide and page, and its permission to close only ever goes from false to true.
 */
#include "StitchModules/Views/InstructionsModel.h"

#include <algorithm>
#include <cmath>

#include "Utils/NumberText.h"

namespace vantelle {

int guideImageCount(std::string_view guideType) { return guideType == "flow" ? 2 : 3; }

std::string guideLocaleCode(std::string_view languageCode) {
  if (languageCode.starts_with("zh")) return languageCode.find("Hant") != std::string_view::npos ? "hant" : "cn";
  // The list order decides and the search is case-sensitive: "my-MM" gives "MM", but "es-MM" gives
  // "es".
  for (const std::string_view code : {"en", "pt", "fr", "es", "th", "it", "MM"}) {
    if (languageCode.find(code) != std::string_view::npos) return std::string(code);
  }
  return "en";
}

std::string guidePageImageName(std::string_view guideType, std::string_view localeCode, int page) {
  return "img_" + std::string(guideType) + "_stitching_guide_" + std::string(localeCode) + "_" + integerText(page);
}

std::string guideVersionKey(std::string_view guideType) { return std::string(guideType) + "_app_version"; }

bool shouldHideByDefault(const std::optional<std::string>& appVersion, const std::optional<std::string>& storedVersion,
                         bool isFirstUse) {
  return appVersion == storedVersion && !isFirstUse;
}

QRectF pageDotFrame(double W, double H, int count, int index) {
  // Three dots span 3 * 16 - 8 = 40, so on a width of 400 they start at x = 180, 196 and 212.
  return {(W - (count * 16 - 8)) / 2 + index * 16, H - 84, 8, 8};
}

int pageIndexAt(double offsetX, double pageWidth) {
  // With pages 400 wide, offset 199 gives page 0 and 200 already page 1. The result is not limited
  // to existing pages.
  return static_cast<int>(std::floor((offsetX - pageWidth / 2) / pageWidth)) + 1;
}

GuideMenuLayout guideMenuLayout(double W, double sb, std::optional<double> modeFittedWidth,
                                std::optional<double> taskFittedWidth) {
  GuideMenuLayout layout;
  double& a = layout.cardWidth;
  // Both widths are taken in before any card is placed, because the cards share one: needs of 150
  // and 180 make it 212.
  if (modeFittedWidth) a = std::max(a, *modeFittedWidth + 32);
  if (taskFittedWidth) a = std::max(a, *taskFittedWidth + 32);
  const double centreX = W - a / 2 - 10;
  const auto centred = [&](double height, double centreY) {
    return QRectF(centreX - a / 2, centreY - height / 2, a, height);
  };
  if (modeFittedWidth) layout.modeCard = centred(62, sb + 70);
  if (taskFittedWidth) {
    // The mode card spans sb + 39 to sb + 101 and this one sb + 101 to sb + 159, so their edges
    // meet.
    layout.taskCard = centred(58, sb + 130);
    layout.separator = centred(1, sb + 105);
  }
  return layout;
}

void GuidePageState::openTaskGuide() {
  showGuideType_ = Guide::task;
  checkedIndex_ = 0;
  // This also carries over to the mode guide, which can then be closed before its last page.
  isAllowClose_ = true;
}

void GuidePageState::pageShown(int index) {
  checkedIndex_ = index;
  // With three images, index 2 unlocks closing, and scrolling back does not lock it again.
  if (!isAllowClose_ && checkedIndex_ == imageCount_ - 1) isAllowClose_ = true;
}

}  // namespace vantelle
