// The shooting-instructions panel: show-once rule, pages, the close gate, the guide menu and the
// task guide.
#include <chrono>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QImage>
#include <gtest/gtest.h>

#include "StitchModules/Views/TakeInstructions.h"
#include "Utils/Bundle.h"
#include "Utils/LocalizationHelper.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "platform/foundation/UserDefaults.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/Layer.h"
#include "views/ViewsTest.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;

// The view's layer colour, or an invalid QColor if it has no layer or no colour, so that a
// comparison with a real colour fails instead of dereferencing nothing.
QColor background(const QWidget& view) {
  const platform::Layer* layer = platform::Layer::find(view);
  return layer && layer->backgroundColor() ? *layer->backgroundColor() : QColor();
}

// Runs real panels on a 390x844 root view. Input goes through the window at screen positions, and
// delayed work runs when the test advances the main queue.
class InstructionsTest : public views_test::ViewsTest {
 protected:
  InstructionsTest() {
    // The version and the stored keys outlive a single test, so both are set to a known state:
    // version 7, and no guide closed yet.
    QCoreApplication::setApplicationVersion("7");
    for (const char* type : {"classic", "video", "flow"}) platform::UserDefaults::shared().remove(guideVersionKey(type));
  }
  // The language is shared by the whole process; a test that changes it would otherwise affect the
  // next one.
  ~InstructionsTest() override { LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English); }

  // A panel set up in a screen-sized view of its own, with its controls shown.
  std::unique_ptr<TakeInstructions> panel(const char* type, bool firstUse = false, std::string taskPath = {}) {
    // Owned by rootView, not by the returned panel. Each new host lies above the earlier ones, so
    // clicks and swipes reach the panel made last.
    auto* host = new QWidget(&rootView);
    host->setGeometry(rootView.rect());
    host->show();
    auto made = std::make_unique<TakeInstructions>();
    made->initView(*host, type, firstUse, std::move(taskPath));
    // Lets work delayed by up to 300 ms run before the caller looks at the panel.
    mainQueue->advance(300ms);
    widget_test::settle();
    return made;
  }
  // isHidden() reports the view's own hidden flag, whatever the state of its parents.
  static bool open(const TakeInstructions& p) { return !p.scrollView()->isHidden(); }
  // Clicks the window at the view's centre rather than the view itself, so a view covering it
  // would receive the click.
  void press(QWidget& view) { widget_test::click(window, view.mapTo(&window, view.rect().center())); }
  // Swipes the pages one page on.
  void nextPage() { widget_test::drag(window, QPoint(300, 400), QPoint(100, 400)); }
  // The image on page `page` (from 0).
  static QImage pageImage(const TakeInstructions& p, int page) {
    // Pages lie side by side, each 390 wide, so page 2 is the image view at x = 780. Without such
    // a view the result is a null image.
    for (auto* view : p.scrollView()->contentView()->findChildren<platform::ImageView*>()) {
      if (view->x() == page * 390) return view->image();
    }
    return {};
  }
};

TEST_F(InstructionsTest, ShownOncePerAppVersionAndGuideType) {
  auto first = panel("classic");
  ASSERT_TRUE(open(*first));
  // Two swipes reach the last of the three pages; before that the close button is refused and no
  // version would be stored.
  nextPage();
  nextPage();
  press(*first->btnClose());
  mainQueue->advance(300ms);
  EXPECT_FALSE(open(*first));
  EXPECT_EQ(platform::UserDefaults::shared().getString("classic_app_version"), "7");

  EXPECT_FALSE(open(*panel("classic"))) << "closed in this version";
  EXPECT_TRUE(open(*panel("video"))) << "another guide type";
  EXPECT_TRUE(open(*panel("classic", true))) << "asked for on every start";
  // "7" is still stored for this guide, so it no longer matches and the panel opens again.
  QCoreApplication::setApplicationVersion("8");
  EXPECT_TRUE(open(*panel("classic"))) << "a new app version";

  // An app without a version: with nothing stored the two absent versions are equal and the panel
  // stays hidden; closing it stores "", which never equals the absent version, so from then on it
  // opens at every set-up.
  QCoreApplication::setApplicationVersion("");
  EXPECT_FALSE(open(*panel("flow"))) << "no version on either side";
  // With firstUse set the panel opens although the versions match; it has to be open before it can
  // be closed and store its version. One swipe is enough, as this guide has two pages.
  auto asked = panel("flow", true);
  ASSERT_TRUE(open(*asked));
  nextPage();
  press(*asked->btnClose());
  mainQueue->advance(300ms);
  EXPECT_FALSE(open(*asked));
  EXPECT_EQ(platform::UserDefaults::shared().getString("flow_app_version"), "");
  EXPECT_TRUE(open(*panel("flow"))) << "a stored \"\" against no app version";
  EXPECT_TRUE(open(*panel("flow"))) << "at every set-up";
}

// Follows one panel through both ways of opening. At set-up, closing is refused until the last
// page has been shown; when reopened from the menu, it is allowed from the first page, because the
// permission gained earlier is kept.
TEST_F(InstructionsTest, TheModeGuideClosesOnlyFromItsLastPageOn) {
  auto p = panel("classic");
  EXPECT_EQ(p->btnClose()->geometry(), QRect(24, 784, 343, 45));
  EXPECT_EQ(p->btnClose()->text().toStdString(), LocalizationHelper::shared().localizedString("got_it"));
  widget_test::saveScreenshot(rootView, "classic_page_1");
  // On pages 1 and 2 the press changes nothing, the close button is grey and the dot of the
  // current page is blue. The swipe at the end of each round leads to page 3 after the loop.
  for (int page = 0; page < 2; ++page) {
    press(*p->btnClose());
    EXPECT_TRUE(open(*p)) << "page " << page + 1;
    EXPECT_EQ(background(*p->btnClose()), colorFromHex("666666"));
    EXPECT_EQ(background(*p->btnRadius()[page]), colorFromHex("48B2FF"));
    nextPage();
  }
  EXPECT_EQ(p->checkedIndex(), 2);
  EXPECT_EQ(background(*p->btnClose()), colorFromHex("48B2FF"));
  EXPECT_EQ(background(*p->btnRadius()[0]), colorFromHex("666666"));
  widget_test::saveScreenshot(rootView, "classic_page_3");
  press(*p->btnClose());
  EXPECT_FALSE(open(*p));
  EXPECT_TRUE(p->btnClose()->isHidden());
  EXPECT_FALSE(p->btnGuid()->isHidden()) << "the guide button stays";

  press(*p->btnGuid());
  EXPECT_FALSE(p->btnShowModeGuid()->isHidden());
  press(*p->btnShowModeGuid());
  mainQueue->advance(300ms);
  EXPECT_TRUE(open(*p));
  EXPECT_EQ(p->checkedIndex(), 0);
  EXPECT_EQ(background(*p->btnClose()), colorFromHex("48B2FF")) << "blue at once on page 1";
  press(*p->btnClose());
  EXPECT_FALSE(open(*p));
}

TEST_F(InstructionsTest, FlowHasTwoPagesAndTwoCentredDots) {
  auto p = panel("flow");
  ASSERT_EQ(p->btnRadius().size(), 2u);
  // Two 8-point dots with an 8-point gap make a row of 24, so it starts at (390 - 24) / 2 = 183
  // and the second dot at 183 + 16 = 199.
  EXPECT_EQ(p->btnRadius()[0]->geometry(), QRect(183, 760, 8, 8)) << "(W - 24) / 2";
  EXPECT_EQ(p->btnRadius()[1]->geometry(), QRect(199, 760, 8, 8));
  EXPECT_EQ(p->scrollView()->contentSize(), QSizeF(780, 844));
  EXPECT_EQ(pageImage(*p, 1).size(), bundleImage("img_flow_stitching_guide_en_2").size());
  nextPage();
  EXPECT_TRUE(p->isAllowClose());
}

TEST_F(InstructionsTest, PagesInTheInterfaceLanguageElseInSimplifiedChinese) {
  // Two null images compare equal in Qt, so the null check keeps a pair of missing pages from
  // passing as a match.
  const auto same = [](const QImage& a, const QImage& b) { return !a.isNull() && a == b; };
  // Every language has pages of its own: the Myanmar and Traditional Chinese pages are their own.
  LocalizationHelper::shared().setLanguage(CameraSDKLanguage::Myanmar);  // "MM"
  // Pages count from 0 here and from 1 in image names, so page 2 shows the image ending in _3.
  // firstUse is set so that the panel opens whatever version is stored.
  EXPECT_TRUE(same(pageImage(*panel("video", true), 2), bundleImage("img_video_stitching_guide_MM_3")));
  LocalizationHelper::shared().setLanguage(CameraSDKLanguage::ChinsesHant);  // "hant"
  EXPECT_TRUE(same(pageImage(*panel("video", true), 1), bundleImage("img_video_stitching_guide_hant_2")));

  // A resource folder in which English has only its first video page: the others are the Chinese ones.
  QTemporaryDir folder;
  for (const char* name : {"img_video_stitching_guide_en_1", "img_video_stitching_guide_cn_1",
                           "img_video_stitching_guide_cn_2", "img_video_stitching_guide_cn_3"}) {
    // The path is looked up in the normal module folder, so the copying has to be finished before
    // the guard below redirects the lookup.
    ASSERT_TRUE(QFile::copy(QString::fromStdString(Bundle::module().path(name, "png").value().string()),
                            folder.filePath(QString(name) + ".png")));
  }
  // Redirects the bundle for the rest of this test and undoes it on every way out, including a
  // failed ASSERT. Being declared after the temporary folder, it is destroyed first, so the bundle
  // stops pointing there before the folder is deleted.
  struct ModuleFolder {
    explicit ModuleFolder(const QString& path) { Bundle::setModuleFolder(path.toStdString()); }
    ~ModuleFolder() { Bundle::setModuleFolder({}); }
  } scope(folder.path());
  LocalizationHelper::shared().setLanguage(CameraSDKLanguage::English);
  const auto english = panel("video", true);
  EXPECT_TRUE(same(pageImage(*english, 0), bundleImage("img_video_stitching_guide_en_1")));
  EXPECT_TRUE(same(pageImage(*english, 2), bundleImage("img_video_stitching_guide_cn_3")));
  // Shows that the two first pages differ; if they were the same image, the English check above
  // would prove nothing.
  EXPECT_FALSE(same(pageImage(*english, 0), bundleImage("img_video_stitching_guide_cn_1")));
  EXPECT_TRUE(pageImage(*panel("demo", true), 0).isNull()) << "no page at all: empty";
}

// Opens the menu on a panel without a task guide, then on one with it, and compares the cards'
// visibility, corners and frames. Both panels must first be closed from their last page, since the
// guide button is used after that.
TEST_F(InstructionsTest, TheMenuWithAndWithoutATaskGuide) {
  auto plain = panel("video", false);
  press(*plain->btnClose());  // on page 1: refused
  nextPage();
  nextPage();
  press(*plain->btnClose());
  press(*plain->btnGuid());
  // The flag is false while the cards are shown and true again once they are gone, so it tells
  // what the next press will do.
  EXPECT_FALSE(plain->btnGuid()->isOpenMenu());
  EXPECT_FALSE(plain->btnShowModeGuid()->isHidden());
  EXPECT_TRUE(plain->btnShowTaskGuid()->isHidden());
  EXPECT_FALSE(plain->btnShowModeGuid()->hasTaskGuide()) << "all four corners rounded";
  // The card is at least 170 wide, or its preferred width plus 32 if that is more: 120 gives 170,
  // 150 gives 182. The frame is then set 10 points from the right edge (390 - 10 = 380) and
  // centred vertically on 47 + 70 = 117.
  const int width = std::max(170, plain->btnShowModeGuid()->sizeHint().width() + 32);
  EXPECT_EQ(plain->btnShowModeGuid()->geometry(), QRect(380 - width, 47 + 70 - 31, width, 62));
  widget_test::click(window, QPoint(100, 600));  // anywhere else closes the menu
  EXPECT_TRUE(plain->btnShowModeGuid()->isHidden());
  EXPECT_TRUE(plain->btnGuid()->isOpenMenu());

  const std::string taskPath = ::testing::TempDir() + "task_guide.png";
  QImage task(300, 500, QImage::Format_RGB32);
  // A plain colour lets one pixel, checked further down, prove that this file is the image shown.
  task.fill(QColor(250, 120, 30));
  ASSERT_TRUE(task.save(QString::fromStdString(taskPath)));
  auto withTask = panel("classic", true, taskPath);
  plain.reset();  // releasing another panel leaves this one's task guide alone
  nextPage();
  nextPage();
  press(*withTask->btnClose());
  press(*withTask->btnGuid());
  EXPECT_FALSE(withTask->btnShowTaskGuid()->isHidden());
  EXPECT_FALSE(withTask->splitLine()->isHidden());
  EXPECT_TRUE(withTask->btnShowModeGuid()->hasTaskGuide()) << "only the top corners rounded";
  const QRect mode = withTask->btnShowModeGuid()->geometry();
  const QRect card = withTask->btnShowTaskGuid()->geometry();
  EXPECT_EQ(card.width(), mode.width());
  // Both cards share the width that the wider one needs, so their edges line up.
  EXPECT_EQ(mode.width(), std::max({170, withTask->btnShowModeGuid()->sizeHint().width() + 32,
                                    withTask->btnShowTaskGuid()->sizeHint().width() + 32}));
  // QRect::right() is left + width - 1, so 379 stands for an edge at 380.
  EXPECT_EQ(card.right(), 379);
  // 148 is also where the mode card ends, 86 + 62, so the cards meet without a gap.
  EXPECT_EQ(card.top(), 47 + 130 - 29);
  widget_test::saveScreenshot(rootView, "menu_with_task_guide");

  press(*withTask->btnShowTaskGuid());
  mainQueue->advance(300ms);
  EXPECT_TRUE(open(*withTask));
  EXPECT_EQ(withTask->showGuideType(), GuidePageState::Guide::task);
  // The task guide can be closed at once, without any swipe. It is a single page: its dots are
  // hidden and scrolling is off.
  EXPECT_EQ(background(*withTask->btnClose()), colorFromHex("48B2FF"));
  EXPECT_EQ(withTask->btnClose()->text().toStdString(), LocalizationHelper::shared().localizedString("continue_shoot"));
  EXPECT_TRUE(withTask->btnRadius()[0]->isHidden());
  EXPECT_EQ(pageImage(*withTask, 0).pixelColor(10, 10), QColor(250, 120, 30));
  EXPECT_FALSE(withTask->scrollView()->isScrollEnabled());
  widget_test::saveScreenshot(rootView, "task_guide");
  press(*withTask->btnClose());
  EXPECT_FALSE(open(*withTask));
}

TEST_F(InstructionsTest, ASecondSetUpChangesNothing) {
  auto p = panel("flow", true);
  // Different arguments on purpose: if the second call took effect, the type would become
  // "classic" and there would be three dots.
  p->initView(rootView, "classic", true, "");
  EXPECT_EQ(p->guideType(), "flow");
  EXPECT_EQ(p->btnRadius().size(), 2u);
}

}  // namespace
}  // namespace vantelle
