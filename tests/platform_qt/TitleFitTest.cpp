// Titles set to fit a button: shrinking down to the floor, then two lines broken where the
// language allows it (spaces, ideographs, Thai and Myanmar dictionary words), and a cut only when
// nothing fits.
#include <string>
#include <vector>

#include <QApplication>
#include <gtest/gtest.h>

#include "platform/qt/Button.h"
#include "platform/qt/Layer.h"
#include "platform/qt/TitleFit.h"
#include "platform/text/LineBreaks.h"
#include "widget_support/WidgetTest.h"

namespace {

using platform::FittedTitle;
using platform::fitTitle;

// Sizes are set in pixels because the tests read pixelSize() back, which Qt reports as -1 for a
// font set in points.
QFont pixelFont(int pixels, QFont::Weight weight = QFont::Normal) {
  QFont font = QApplication::font();
  font.setPixelSize(pixels);
  font.setWeight(weight);
  return font;
}

// Joins without a separator. The space at a break is dropped from both lines, so results are
// compared through withoutSpaces on both sides.
QString joinedLines(const FittedTitle& title) {
  QString all;
  for (const QString& line : title.lines) all += line;
  return all;
}

QString withoutSpaces(QString text) { return text.remove(' '); }

// The UTF-8 offsets where ICU allows a line to break in `text`.
std::vector<std::size_t> breakOffsets(const std::string& text) {
  // Counts bytes, not characters. For "e" with a combining accent, a space and "x", the clusters
  // take 3, 1 and 1 bytes, so a break before "x" is recorded at 4.
  std::vector<std::size_t> offsets;
  std::size_t at = 0;
  // The text must be valid UTF-8: textClusters gives no value otherwise, and the result is used
  // here without a check.
  const auto clusters = platform::textClusters(text);
  for (const auto& cluster : *clusters) {
    if (cluster.breakBefore) offsets.push_back(at);
    at += cluster.text.size();
  }
  return offsets;
}

bool inside(const FittedTitle& title, QSizeF room) {
  // The small allowance keeps rounding in the measured fractions from failing a title that fits
  // exactly.
  return title.size.width() <= room.width() + 0.01 && title.size.height() <= room.height() + 0.01;
}

// One row of the table: a title, the pixel size it asks for, the room it gets and the expected
// outcome.
struct FitCase {
  const char* name;
  const char* title;
  int pixels;
  QSizeF room;
  int lines;          // expected line count
  bool shrinks;       // set below its own size (two lines take the largest size they fit at)
};

class TitleFitTable : public ::testing::TestWithParam<FitCase> {};

TEST_P(TitleFitTable, FitsItsRoomWithNothingCutAndBreaksOnlyWhereTheLanguageAllows) {
  const FitCase& c = GetParam();
  const QString title = QString::fromUtf8(c.title);
  const FittedTitle fitted = fitTitle(title, pixelFont(c.pixels, QFont::Medium), c.room);
  EXPECT_TRUE(fitted.fits);
  EXPECT_TRUE(inside(fitted, c.room)) << fitted.size.width() << " x " << fitted.size.height();
  ASSERT_EQ(static_cast<int>(fitted.lines.size()), c.lines);
  EXPECT_EQ(withoutSpaces(joinedLines(fitted)), withoutSpaces(title)) << "nothing lost, nothing cut";
  // Compares two truths, so it fails both when a title that should shrink keeps its size and when
  // one that should keep it shrinks.
  EXPECT_EQ(fitted.font.pixelSize() < c.pixels, c.shrinks);
  // The floor is the larger of a fixed size and a share of the asked size, rounded up. For 16 px
  // and a scale of 0.7 the share is 11.2, so 12.
  EXPECT_GE(fitted.font.pixelSize(), std::max<int>(platform::kMinimumTitleSize, std::ceil(c.pixels * platform::kMinimumTitleScale)));
  if (fitted.lines.size() == 2) {
    const std::string first = fitted.lines[0].toStdString();
    const std::string whole = title.toStdString();
    // Finds where the second line starts in the whole title, in bytes. If the first line were
    // "Continuer la", at would start at 12, step over the space and end at 13, which must be one
    // of the allowed offsets.
    std::size_t at = first.size();
    while (at < whole.size() && whole[at] == ' ') ++at;  // the spaces the break dropped
    const auto offsets = breakOffsets(whole);
    EXPECT_NE(std::find(offsets.begin(), offsets.end(), at), offsets.end())
        << "breaks inside a word: " << first << " | " << fitted.lines[1].toStdString();
    EXPECT_FALSE(fitted.lines[0].endsWith(' '));
    EXPECT_FALSE(fitted.lines[1].startsWith(' '));
  }
}

// The rows cover the three outcomes: kept as it is, shrunk on one line, and set on two lines.
// Shrinking on one line is preferred to breaking, as "french_undo" shows; "myanmar" breaks without
// shrinking because two lines fit at full size. The names become part of the test names, so they
// must be unique and hold only letters, digits and underscores.
INSTANTIATE_TEST_SUITE_P(
    Titles, TitleFitTable,
    ::testing::Values(
        FitCase{"short", "Undo", 16, {100, 40}, 1, false},
        FitCase{"french_undo", "Annuler l'image", 16, {100, 40}, 1, true},
        FitCase{"long_phrase", "Continuer la prise de vue", 16, {100, 40}, 2, true},
        FitCase{"chinese", "打开手电筒并继续拍摄下一张", 16, {100, 40}, 2, true},
        FitCase{"thai", "เปิดไฟฉายแล้วถ่ายภาพต่อไป", 16, {90, 44}, 2, true},
        FitCase{"myanmar", "ဓာတ်မီးဖွင့်ထားသည်", 16, {80, 70}, 2, false}),
    [](const ::testing::TestParamInfo<FitCase>& info) { return std::string(info.param.name); });

TEST(TitleFit, AWordTooWideEvenAtTheFloorIsCutAndSaysSo) {
  const QSizeF room(40, 40);
  // The word offers no place to break, so two lines are no way out and the cut is the last resort.
  const FittedTitle fitted = fitTitle("Taschenlampeneinschalter", pixelFont(16), room);
  EXPECT_FALSE(fitted.fits);
  EXPECT_EQ(fitted.font.pixelSize(), 12) << "at the floor, 0.7 of 16 rounded up";
  ASSERT_EQ(fitted.lines.size(), 1u);
  // The cut is marked with an ellipsis character, which has to fit into the width as well.
  EXPECT_TRUE(fitted.lines[0].endsWith(QChar(0x2026)));
  EXPECT_LE(fitted.size.width(), room.width());
}

TEST(TitleFit, SmallFontsNeverGrowAndForcedBreaksStay) {
  // The floor limits shrinking and must not lift a title that asks for a small size.
  const FittedTitle small = fitTitle("OK", pixelFont(8), {100, 40});
  EXPECT_EQ(small.font.pixelSize(), 8);
  const FittedTitle forced = fitTitle("Line one\nLine two", pixelFont(14), {200, 60});
  // Both parts would have room on two lines at this size; what matters is that the newline itself
  // splits the title and appears in neither line.
  ASSERT_EQ(forced.lines.size(), 2u);
  EXPECT_EQ(forced.lines[0], "Line one");
  EXPECT_EQ(forced.lines[1], "Line two");
  // An empty title gives no lines at all, so lines[0] must not be read without a check.
  EXPECT_TRUE(fitTitle("", pixelFont(14), {100, 40}).lines.empty());
}

TEST(TitleFit, ParagraphsWrapGreedilyAtTheLanguagesBreaks) {
  for (const char* text : {"Shoot when the box turns green, then tap Submit after the last one.",
                           "ถ่ายเมื่อกรอบเป็นสีเขียว แล้วแตะส่งหลังถ่ายภาพสุดท้าย",
                           "ဘောင် အစိမ်းရောင်ဖြစ်လျှင် ရိုက်ပါ။ နောက်ဆုံးပုံပြီးလျှင် တင်သွင်းရန် ကို နှိပ်ပါ။",
                           "提示框变绿时拍摄，拍完最后一张后点击提交。"}) {
    const QString paragraph = QString::fromUtf8(text);
    // Unlike fitTitle, this takes a width and no height: the text grows downwards in as many lines
    // as it needs.
    const FittedTitle wrapped = platform::wrapText(paragraph, pixelFont(20), 200);
    EXPECT_TRUE(wrapped.fits) << text;
    EXPECT_GT(wrapped.lines.size(), 1u) << text;
    EXPECT_EQ(withoutSpaces(joinedLines(wrapped)), withoutSpaces(paragraph)) << text;
    const auto offsets = breakOffsets(text);
    std::size_t at = 0;
    const std::string whole = text;
    for (std::size_t i = 0; i < wrapped.lines.size(); ++i) {
      EXPECT_LE(wrapped.lineSizes[i].width(), 200) << wrapped.lines[i].toStdString();
      // Searching from the end of the previous line keeps a repeated phrase from matching an
      // earlier place. at then holds the byte where this line starts, which from the second line
      // on must be an allowed break.
      at = whole.find(wrapped.lines[i].toStdString(), at);
      ASSERT_NE(at, std::string::npos);
      if (i > 0) EXPECT_NE(std::find(offsets.begin(), offsets.end(), at), offsets.end()) << wrapped.lines[i].toStdString();
      at += wrapped.lines[i].toStdString().size();
    }
  }
  // A word wider than the limit gets a line of its own and stays whole; fits reports the overflow.
  // This differs from fitTitle, which cuts such a word.
  const FittedTitle long_word = platform::wrapText("a Donaudampfschifffahrtsgesellschaft b", pixelFont(20), 100);
  EXPECT_FALSE(long_word.fits);
  ASSERT_EQ(long_word.lines.size(), 3u);
  EXPECT_EQ(long_word.lines[1], "Donaudampfschifffahrtsgesellschaft");
}

TEST(TitleFit, TextClustersRefuseTextThatIsNotUtf8) {
  // The byte C3 opens a two-byte sequence, but 28 cannot continue one, so the whole text is
  // refused, including its valid start.
  EXPECT_FALSE(platform::textClusters("Undo \xC3\x28").has_value());
  const auto clusters = platform::textClusters("e\xCC\x81 x");  // e + combining acute, space, x
  ASSERT_TRUE(clusters.has_value());
  // Five bytes make three clusters, because the combining accent stays with its letter.
  ASSERT_EQ(clusters->size(), 3u);
  EXPECT_EQ((*clusters)[0].text, "e\xCC\x81");
  EXPECT_TRUE((*clusters)[1].space);
  // The break belongs to the cluster after the space, so a new line starts with the "x" and not
  // with the space.
  EXPECT_TRUE((*clusters)[2].breakBefore);
}

class TitleFitButton : public widget_test::WidgetTest {};

// The photo-series command button: 100 x 40, white 16 pt medium on translucent black.
TEST_F(TitleFitButton, ALongTitleShrinksThenWrapsInsideTheButton) {
  QWidget row(&window);
  row.setGeometry(0, 0, 390, 140);
  platform::Layer::of(row).setBackgroundColor(QColor(40, 40, 40));
  const std::vector<const char*> titles = {"Undo", "Annuler l'image", "Continuer la prise de vue"};
  std::vector<platform::Button*> buttons;
  for (std::size_t i = 0; i < titles.size(); ++i) {
    auto* button = new platform::Button(&row);
    button->setTitle(QString::fromUtf8(titles[i]));
    button->setTitleColor(Qt::white);
    button->setFont(pixelFont(16, QFont::Medium));
    platform::Layer::of(*button).setBackgroundColor(QColor(0, 0, 0, 110));
    platform::Layer::of(*button).setCornerRadius(20);
    // The buttons start at 20, 140 and 260, with gaps of 20, and the last ends at 360, inside the
    // row's 390.
    button->setGeometry(static_cast<int>(20 + i * 120), 50, 100, 40);
    buttons.push_back(button);
  }
  row.show();
  widget_test::saveScreenshot(row, "command_row");
  for (platform::Button* button : buttons) {
    const FittedTitle fitted = button->fittedTitle();
    EXPECT_TRUE(fitted.fits) << button->text().toStdString();
    // The size alone would not show a title that fits but is placed partly outside its button.
    EXPECT_TRUE(QRectF(button->rect()).contains(button->titleRect())) << button->text().toStdString();
  }
  EXPECT_EQ(buttons[0]->fittedTitle().font.pixelSize(), 16);
  // One button for each outcome: full size, shrunk on one line, and wrapped onto two.
  EXPECT_EQ(buttons[1]->fittedTitle().lines.size(), 1u);
  EXPECT_LT(buttons[1]->fittedTitle().font.pixelSize(), 16);
  EXPECT_EQ(buttons[2]->fittedTitle().lines.size(), 2u);
}

}  // namespace
