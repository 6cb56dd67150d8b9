/*
 * Builds the guide pages, dots, close button and menu cards, and runs their opening, paging and
 * closing. initView makes the parts once, then the show-once test either hides the pages or opens
 * the mode guide. Both guides open in the same way: showGuidPage starts the slide, pages_ takes
 * the new guide, and the scroll view is emptied and refilled. Scrolling passes the page to pages_,
 * from which checkedChangeItem colours the dots and the close button. Layout and animation read
 * parentView_ and the parts made in initView, so initView has to come first.
 */
#include "StitchModules/Views/TakeInstructions.h"

#include <chrono>
#include <optional>

#include <QCoreApplication>

#include "Utils/Constants.h"
#include "Utils/LocalizationHelper.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/qt/Animation.h"
#include "platform/qt/FrameAnimation.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"
#include "platform/qt/ViewHierarchy.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

constexpr auto kPageSlide = 250ms;
// Longer than kPageSlide, so the controls start to fade in 50 ms after the pages have settled.
constexpr auto kControlsDelay = 300ms;
constexpr auto kControlsFade = 250ms;
// Keeps the page images clear of the close button, whose top edge lies 60 above the parent's
// bottom.
constexpr int kPagesBottomMargin = 120;

QString localized(std::string_view key) {
  return QString::fromStdString(LocalizationHelper::shared().localizedString(key));
}

void setBackground(QWidget& view, std::string_view hex) { platform::Layer::of(view).setBackgroundColor(colorFromHex(hex)); }

// The menu cards' common recipe.
void styleCard(platform::Button& card, double fontSize, QMargins insets) {
  card.setTitleColor(colorFromHex("000000"));
  card.setFont(systemFont(fontSize));
  card.setContentInsets(insets);
  platform::Layer::of(card).setCornerRadius(3);
  card.hide();
}

// Puts `view` on top of `parent`'s children, shown or hidden.
void place(QWidget& parent, QWidget& view, bool visible) {
  // The order matters: raise works among the siblings of the current parent, and setParent hides a
  // widget, so visibility is set last.
  view.setParent(&parent);
  view.raise();
  view.setVisible(visible);
}

// The app version, absent when the application has none.
std::optional<std::string> appVersion() {
  const QString version = QCoreApplication::applicationVersion();
  if (version.isEmpty()) return std::nullopt;
  return version.toStdString();
}

// The page `name` of the framework's images, else the same page in "cn", else nothing.
QImage guidePage(const std::string& guideType, int page) {
  const std::string code = guideLocaleCode(LocalizationHelper::shared().currentLanguageCode());
  QImage image = bundleImage(guidePageImageName(guideType, code, page));
  if (image.isNull()) image = bundleImage(guidePageImageName(guideType, "cn", page));
  return image;
}

}  // namespace

// The panel is the first parent of these four parts and owns them until place hands them to the
// parent view.
TakeInstructions::TakeInstructions()
    : btnGuid_(new GuideButton(this)),
      btnShowModeGuid_(new TriangleButtonView(this)),
      btnShowTaskGuid_(new GuideTaskButtonView(this)),
      splitLine_(new QWidget(this)) {
  styleCard(*btnShowModeGuid_, 14, QMargins(16, 25, 16, 10));
  styleCard(*btnShowTaskGuid_, 12, QMargins(16, 18, 16, 18));
  setBackground(*splitLine_, "F5F5F5");
  splitLine_->hide();
  // The 30 by 30 size is kept; setupGuideButtons later changes only the position.
  btnGuid_->setGeometry(0, static_cast<int>(Constants::statusBarHeight()) + 15, 30, 30);
  btnGuid_->setBackgroundImage(bundleImage("icon_guide_opera"));
}

void TakeInstructions::initView(QWidget& parentView, std::string guideType, bool isFirstUse, std::string guideTaskPath) {
  if (isInit_) return;
  isInit_ = true;
  guideType_ = std::move(guideType);
  parentView_ = &parentView;
  guidePath_ = std::move(guideTaskPath);
  // Replaces the default state before the setup calls, because setupPageIndicatorButtons already
  // reads the checked page from it.
  pages_ = GuidePageState(guideImageCount(guideType_));

  // Each setup call raises what it places, so this order is also the stacking order, from the
  // pages at the bottom to the menu on top. The close button has to exist before the dots, since
  // checkedChangeItem colours both.
  setupScrollView();
  setupCloseButton();
  setupPageIndicatorButtons();
  setupGuideButtons();
  if (hasTaskGuide()) setupTaskGuideButton();

  const bool hide = shouldHideByDefault(appVersion(), platform::UserDefaults::shared().getString(guideVersionKey(guideType_)),
                                        isFirstUse);
  // The setup calls left the pages, close button and dots visible, so a hidden start has to undo
  // that here.
  updateVisibility(hide);
  if (!hide) showGuidClick();
}

void TakeInstructions::setupScrollView() {
  const int W = parentView_->width();
  const int H = parentView_->height();
  scrollView_ = new platform::ScrollView;
  scrollView_->setObjectName("guide pages");  // object names: for hosts' scripted runs
  scrollView_->setGeometry(0, 0, W, H);
  // One parent width for each page: three pages on a parent 390 wide make 1170.
  scrollView_->setContentSize(QSizeF(W * guideImageCount(guideType_), H));
  scrollView_->setPagingEnabled(true);
  setBackground(*scrollView_, "FFFFFF");
  scrollView_->setDidScroll([this] { scrollViewDidScroll(); });
  place(*parentView_, *scrollView_, true);
}

void TakeInstructions::setupCloseButton() {
  const int W = parentView_->width();
  const int H = parentView_->height();
  btnClose_ = new platform::Button;
  btnClose_->setObjectName("guide close");
  setBackground(*btnClose_, "666666");
  // On a parent 375 wide this gives x = 33 / 2 = 16 and a right edge at 359, leaving 16 on both
  // sides.
  btnClose_->setGeometry((W - 342) / 2, H - 60, 343, 45);
  btnClose_->setTitleColor(Qt::white);
  platform::Layer::of(*btnClose_).setCornerRadius(3);
  btnClose_->setTitle(localized("got_it"));
  connect(btnClose_, &QAbstractButton::clicked, this, [this] { closeInstructions(); });
  place(*parentView_, *btnClose_, true);
}

void TakeInstructions::setupPageIndicatorButtons() {
  const int count = guideImageCount(guideType_);
  for (int i = 0; i < count; ++i) {
    auto* dot = new platform::Button;
    setBackground(*dot, "999999");
    platform::Layer::of(*dot).setCornerRadius(4);
    dot->setGeometry(pageDotFrame(parentView_->width(), parentView_->height(), count, i).toRect());
    // The position in btnRadius_ is the page index that checkedChangeItem compares with the
    // checked one.
    btnRadius_.emplace_back(dot);
    place(*parentView_, *dot, true);
  }
  checkedChangeItem();
}

void TakeInstructions::setupGuideButtons() {
  const int W = parentView_->width();
  const int sb = static_cast<int>(Constants::statusBarHeight());
  // Centres the button 20 in from the right edge and 33 below the status bar. At 30 by 30 its left
  // edge is at W - 35 and its top at the status bar's height plus 18.
  btnGuid_->move(W - 20 - btnGuid_->width() / 2, sb + 33 - btnGuid_->height() / 2);
  connect(btnGuid_, &QAbstractButton::clicked, this, [this] { showGuidButtonClick(); });
  place(*parentView_, *btnGuid_, true);

  // A guide type other than "flow" or "video" gets the classic title.
  const std::string_view title = guideType_ == "flow"    ? "op_instruction_flow"
                                 : guideType_ == "video" ? "op_instruction_video"
                                                         : "op_instruction_classic";
  btnShowModeGuid_->setTitle(localized(title));
  btnShowModeGuid_->setHasTaskGuide(hasTaskGuide());
  connect(btnShowModeGuid_, &QAbstractButton::clicked, this, [this] { showGuidClick(); });
  place(*parentView_, *btnShowModeGuid_, false);
  updateButtonLayout();
}

void TakeInstructions::setupTaskGuideButton() {
  // The title comes before the layout call, because updateButtonLayout treats a card without text
  // as absent and gives it no width.
  btnShowTaskGuid_->setTitle(localized("task_guide_desc"));
  btnShowTaskGuid_->setFont(systemFont(14));
  connect(btnShowTaskGuid_, &QAbstractButton::clicked, this, [this] { showGuidTaskClick(); });
  place(*parentView_, *btnShowTaskGuid_, false);
  place(*parentView_, *splitLine_, false);
  updateButtonLayout();
}

void TakeInstructions::updateVisibility(bool isHidden) {
  // The guide button is left out on purpose of the rule: it stays visible when the pages are
  // hidden, so the guides can still be opened from its menu.
  scrollView_->setHidden(isHidden);
  btnClose_->setHidden(isHidden);
  for (const auto& dot : btnRadius_) dot->setHidden(isHidden);
}

// Passes guideMenuLayout the fitted width of each card that has a title and applies the frames it
// returns. A part without a frame keeps its old geometry.
void TakeInstructions::updateButtonLayout() {
  const auto fitted = [](const platform::Button& card) -> std::optional<double> {
    if (card.text().isEmpty()) return std::nullopt;
    return card.sizeHint().width();
  };
  const GuideMenuLayout layout =
      guideMenuLayout(parentView_->width(), Constants::statusBarHeight(), fitted(*btnShowModeGuid_), fitted(*btnShowTaskGuid_));
  if (layout.modeCard) btnShowModeGuid_->setGeometry(layout.modeCard->toRect());
  if (layout.taskCard) btnShowTaskGuid_->setGeometry(layout.taskCard->toRect());
  // toAlignedRect takes the smallest whole rectangle around the line, so a line thinner than one
  // point still has a size, where rounding could reduce it to nothing.
  if (layout.separator) splitLine_->setGeometry(layout.separator->toAlignedRect());
}

void TakeInstructions::showGuidButtonClick() {
  // isHidden reads the widget's own flag, so the toggle works even while the parent view is not on
  // screen.
  btnShowModeGuid_->setHidden(!btnShowModeGuid_->isHidden());
  // The argument is true when the menu has just been closed, as in showGuidClick and
  // showGuidTaskClick, which hide the cards and pass true.
  btnGuid_->setOpenMenu(btnShowModeGuid_->isHidden());
  if (hasTaskGuide()) {
    btnShowTaskGuid_->setHidden(!btnShowTaskGuid_->isHidden());
    splitLine_->setHidden(!splitLine_->isHidden());
  }
  // Without a task guide its card stays hidden from construction, so the mode card alone decides
  // whether a layout is needed.
  if (!(btnShowModeGuid_->isHidden() && btnShowTaskGuid_->isHidden())) updateButtonLayout();
}

void TakeInstructions::showGuidClick() {
  showGuidPage();
  // Follows showGuidPage but still precedes its delayed task, which runs 300 ms later and reads
  // the guide type to decide whether the dots appear.
  pages_.openModeGuide();
  btnShowModeGuid_->hide();
  btnGuid_->setOpenMenu(true);
  if (hasTaskGuide()) {
    btnShowTaskGuid_->hide();
    splitLine_->hide();
  }
  btnClose_->setTitle(localized("got_it"));
  // Undoes the scroll lock that showGuidTaskClick leaves behind.
  scrollView_->setScrollEnabled(true);
  clearPages();
  loadGuideImages();
  setBackground(*btnClose_, pages_.isAllowClose() ? "48B2FF" : "666666");
}

// The task guide is a single image, so scrolling is switched off, the dots stay hidden and the
// close button has its active colour from the start.
void TakeInstructions::showGuidTaskClick() {
  showGuidPage();
  pages_.openTaskGuide();
  btnShowModeGuid_->hide();
  btnGuid_->setOpenMenu(true);
  btnShowTaskGuid_->hide();
  splitLine_->hide();
  setBackground(*btnClose_, "48B2FF");
  btnClose_->setTitle(localized("continue_shoot"));
  scrollView_->setScrollEnabled(false);
  clearPages();
  loadTaskGuideImage();
  for (const auto& dot : btnRadius_) dot->hide();
}

// The pages slide up; the close button and, on the mode guide, the dots fade in a moment later.
void TakeInstructions::showGuidPage() {
  btnClose_->hide();
  // Alpha goes to 0 while the button is hidden, so that showing it later starts the fade from
  // nothing instead of flashing it at full strength.
  platform::setViewAlpha(*btnClose_, 0);
  for (const auto& dot : btnRadius_) {
    dot->hide();
    platform::setViewAlpha(*dot, 0);
  }
  startAnimatingWithRect(false);
  // The task holds the panel weakly and gives up if the panel or the close button has gone in the
  // meantime. The fade holds each control weakly too, as one may be destroyed while it runs.
  platform::mainExecutor()->postAfter(kControlsDelay, [self = QPointer<TakeInstructions>(this)] {
    if (!self || !self->btnClose_) return;
    std::vector<QPointer<QWidget>> fading{self->btnClose_.data()};
    self->btnClose_->show();
    if (self->pages_.showGuideType() == GuidePageState::Guide::mode) {
      for (const auto& dot : self->btnRadius_) {
        dot->show();
        fading.emplace_back(dot.data());
      }
    }
    platform::ViewAnimation::start(*self, kControlsFade, [fading](double t) {
      for (const auto& view : fading) {
        if (view) platform::setViewAlpha(*view, t);
      }
    });
  });
  // An earlier viewing may have left the scroll view on a later page.
  scrollView_->setContentOffset(QPointF(0, 0));
}

// Opening slides the pages up from the bottom edge; closing slides them down and hides them.
void TakeInstructions::startAnimatingWithRect(bool isOpen) {
  // isOpen is the state before the call: false opens the pages and true closes them.
  const QRectF full(0, 0, parentView_->width(), parentView_->height());
  const QRectF below(0, full.height(), full.width(), 0);
  scrollView_->show();
  scrollView_->setGeometry((isOpen ? full : below).toRect());
  // The previous slide has to stop first, or two animations would set the same frame.
  if (slide_) slide_->stop();
  if (!isOpen) {
    slide_ = platform::animateFrame(*scrollView_, full, kPageSlide, {}, QEasingCurve::OutCubic);
    return;
  }
  // A slide cut short by a new opening leaves the pages to it.
  slide_ = platform::animateFrame(*scrollView_, below, kPageSlide, [view = scrollView_, full](bool finished) {
    if (!view || !finished) return;
    view->hide();
    // Restores the full frame once hidden, so the view is not left at zero height.
    view->setGeometry(full.toRect());
  });
}

void TakeInstructions::scrollViewDidScroll() {
  pages_.pageShown(pageIndexAt(scrollView_->contentOffset().x(), parentView_->width()));
  checkedChangeItem();
}

// Also called from setupPageIndicatorButtons, so the colours are right before the first scroll.
void TakeInstructions::checkedChangeItem() {
  for (std::size_t i = 0; i < btnRadius_.size(); ++i) {
    setBackground(*btnRadius_[i], static_cast<int>(i) == pages_.checkedIndex() ? "48B2FF" : "666666");
  }
  setBackground(*btnClose_, pages_.isAllowClose() ? "48B2FF" : "666666");
}

void TakeInstructions::clearPages() {
  // findChildren returns a list of its own, so removing pages does not disturb the loop. Only
  // direct children are taken; whatever lies inside a page goes with it.
  for (QWidget* page : scrollView_->contentView()->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    platform::removeFromSuperview(page);
  }
}

void TakeInstructions::loadGuideImages() {
  const int W = parentView_->width();
  const int H = parentView_->height();
  // Image names count from 1 and positions from 0: on a parent 390 wide, page 3 starts at x = 780.
  for (int n = 1; n <= guideImageCount(guideType_); ++n) {
    auto* page = new platform::ImageView(scrollView_->contentView());
    page->setGeometry(W * (n - 1), 0, W, H - kPagesBottomMargin);
    page->setContentMode(platform::ContentMode::aspectFit);
    page->setImage(guidePage(guideType_, n));
    page->show();
  }
}

void TakeInstructions::loadTaskGuideImage() {
  if (!hasTaskGuide()) return;
  auto* page = new platform::ImageView(scrollView_->contentView());
  page->setGeometry(0, 0, parentView_->width(), parentView_->height() - kPagesBottomMargin);
  page->setContentMode(platform::ContentMode::aspectFit);
  // Read from the host's file path, not from the bundle; a file that cannot be read gives a null
  // image.
  page->setImage(QImage(QString::fromStdString(guidePath_)));
  page->show();
}

void TakeInstructions::closeInstructions() {
  // pages_ decides whether closing is allowed yet; until then a click changes nothing.
  if (!pages_.mayClose()) return;
  // Closing either guide stores the version under the guide type's key, which is what initView
  // compares at the next start.
  platform::UserDefaults::shared().setString(guideVersionKey(guideType_), appVersion().value_or(""));
  startAnimatingWithRect(true);
  btnClose_->hide();
  for (const auto& dot : btnRadius_) dot->hide();
}

}  // namespace vantelle
