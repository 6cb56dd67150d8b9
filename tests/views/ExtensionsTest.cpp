// The framework's additions to views, buttons, labels, colours, fonts and images.
#include <vector>

#include <QPushButton>
#include <QResizeEvent>
#include <QTest>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include "Utils/ImageExtensions.h"
#include "Utils/LocalizationHelper.h"
#include "View/BundleImage.h"
#include "View/ButtonExtensions.h"
#include "View/DebounceButton.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "View/HomePaddingLabel.h"
#include "platform/qt/ImageConversion.h"
#include "View/ViewExtensions.h"
#include "ViewsTest.h"
#include "platform/qt/Layer.h"

namespace vantelle {
namespace {

using ::testing::ElementsAre;
using views_test::near;

// Exercises free functions that give Qt widgets extra properties and actions, along with the
// colour and image conversions and two widget classes. Most tests set a value and read it back;
// the drawing ones sample pixels of the rendered root view, whose own colour is QColor(40, 90,
// 140). The debounce test runs on the fixture's manual main queue, so time moves only when the
// test advances it and posted work runs only when it is drained.
class ExtensionsTest : public views_test::ViewsTest {};

// Records the size of every resize the view goes through.
class ResizeLog : public QObject {
 public:
  // The log filters the view's events and must live as long as its sizes are wanted; Qt drops the
  // filter when the log is destroyed.
  explicit ResizeLog(QWidget& view) { view.installEventFilter(this); }
  std::vector<QSize> sizes;

 protected:
  bool eventFilter(QObject*, QEvent* event) override {
    if (event->type() == QEvent::Resize) sizes.push_back(static_cast<QResizeEvent*>(event)->size());
    // False passes the event on, so the view still handles its own resize.
    return false;
  }
};

TEST_F(ExtensionsTest, CircleCornerAndFrameSizes) {
  QWidget view(&rootView);
  view.setGeometry(10, 20, 40, 40);
  // Qt holds back the resize events of a hidden widget until it is shown, and the log below needs
  // each one as it happens.
  view.show();
  EXPECT_FALSE(circleCorner(view));
  setCircleCorner(view, true);
  EXPECT_EQ(cornerRadius(view), 20);
  EXPECT_TRUE(circleCorner(view));
  setCircleCorner(view, false);
  // Switching the circle off doesn't restore the earlier radius; the 20, half of the 40 pt side,
  // stays.
  EXPECT_EQ(cornerRadius(view), 20);

  ResizeLog log(view);
  setSize(view, QSizeF(60, 30));  // two frame changes, the width first
  EXPECT_THAT(log.sizes, ElementsAre(QSize(60, 40), QSize(60, 30)));
  EXPECT_EQ(view.pos(), QPoint(10, 20));
  setWidth(view, 50);
  setHeight(view, 45);
  EXPECT_EQ(size(view), QSizeF(50, 45));
  EXPECT_FALSE(circleCorner(view));

  int configured = 0;
  config(view, [&](QWidget& v) { configured += v.width(); });
  // An empty callback is accepted and does nothing, so `configured` holds just one width of 50.
  config(view, nullptr);
  EXPECT_EQ(configured, 50);
}

TEST_F(ExtensionsTest, LayerPropertiesReadBackAsSet) {
  QWidget view(&rootView);
  EXPECT_EQ(borderColor(view), QColor(Qt::black));
  EXPECT_EQ(shadowColor(view), QColor(Qt::black));
  setBorderWidth(view, 2);
  // No colour is a state of its own: it reads back as nullopt, not as the black of an untouched
  // view.
  setBorderColor(view, std::nullopt);
  setShadowColor(view, QColor("#002F6A"));
  setShadowOffset(view, QSizeF(0, 9));
  setShadowOpacity(view, 0.1);
  setShadowRadius(view, 26);
  setShadowShouldRasterize(view, true);
  setShadowRasterizationScale(view, 2);
  setMaskToBounds(view, true);
  EXPECT_EQ(borderWidth(view), 2);
  EXPECT_EQ(borderColor(view), std::nullopt);
  EXPECT_EQ(shadowColor(view), QColor("#002F6A"));
  EXPECT_EQ(shadowOffset(view), QSizeF(0, 9));
  // 0.1f widened to double is about 0.1000000015, so comparing with plain 0.1 would fail.
  EXPECT_EQ(shadowOpacity(view), static_cast<double>(0.1f));  // held as a 32-bit float
  EXPECT_EQ(shadowRadius(view), 26);
  EXPECT_TRUE(shadowShouldRasterize(view));
  EXPECT_EQ(shadowRasterizationScale(view), 2);
  EXPECT_TRUE(maskToBounds(view));
}

// A 100 x 60 green view with its bottom-left corner rounded by 30 over the blue root view.
TEST_F(ExtensionsTest, RoundCornersMasksTheCurrentBoundsOnly) {
  QWidget view(&rootView);
  // The size must be set before the corners are rounded, as the mask is built from the bounds at
  // that moment.
  view.setGeometry(0, 0, 100, 60);
  platform::Layer::of(view).setBackgroundColor(Qt::green);
  view.show();
  roundCorners(view, RectCorner::bottomLeft, 30);
  const QImage shown = picture(rootView);
  // The corner's arc is centred at (30, 30) with radius 30. This pixel lies about 39 away, so the
  // root view shows through.
  EXPECT_EQ(shown.pixelColor(2, 57), QColor(40, 90, 140));  // cut away
  EXPECT_EQ(shown.pixelColor(97, 57), QColor(Qt::green));   // other corners stay square
  EXPECT_EQ(shown.pixelColor(2, 2), QColor(Qt::green));
  view.resize(200, 60);  // the mask keeps the old bounds
  // x = 150 is inside the resized view but outside the 100 wide mask.
  EXPECT_EQ(pixel(rootView, QPoint(150, 30)), QColor(40, 90, 140));
  widget_test::saveScreenshot(view, "round_corners");
}

TEST_F(ExtensionsTest, ColoursFontsAndImages) {
  EXPECT_EQ(colorFromHex("#7799F8"), QColor(119, 153, 248));
  // Surrounding whitespace and a missing # are accepted. With eight digits the leading pair is
  // left out of the result, which is opaque.
  EXPECT_EQ(colorFromHex(" AF666666\n"), QColor(0x66, 0x66, 0x66));
  EXPECT_EQ(toQColor(mainColor()), QColor(119, 153, 248));
  EXPECT_EQ(f13().pixelSize(), 13);
  EXPECT_EQ(f14().pixelSize(), 14);

  // cv::Mat pixels are blue, green, red, alpha; QImage's are colours.
  const cv::Mat red = imageWithColor(RgbColor{1, 0, 0, 1});
  ASSERT_EQ(red.type(), CV_8UC4);
  EXPECT_EQ(red.at<cv::Vec4b>(0, 0), cv::Vec4b(0, 0, 255, 255));
  EXPECT_EQ(platform::toQImage(red).pixelColor(0, 0), QColor(255, 0, 0));
  // cv::Mat takes rows before columns, so 2, 3 becomes a QSize of 3 x 2.
  cv::Mat bgr(2, 3, CV_8UC3, cv::Scalar(255, 0, 0));  // blue
  const QImage blue = platform::toQImage(bgr);
  EXPECT_EQ(blue.size(), QSize(3, 2));
  EXPECT_EQ(blue.pixelColor(2, 1), QColor(0, 0, 255));
  QImage translucent(1, 1, QImage::Format_ARGB32);
  translucent.setPixelColor(0, 0, QColor(10, 20, 30, 128));
  // The colour bytes keep their full values beside an alpha of 128; premultiplied ones would be
  // about half.
  EXPECT_EQ(platform::toMat(translucent).at<cv::Vec4b>(0, 0), cv::Vec4b(30, 20, 10, 128));
  EXPECT_TRUE(platform::toQImage(cv::Mat()).isNull());
  // A pixel type with no conversion, here one float channel, gives a null image, as an empty
  // matrix does.
  EXPECT_TRUE(platform::toQImage(cv::Mat(2, 2, CV_32FC1)).isNull());

  for (const char* name : {"shoot_phone", "shoot_side", "shoot_frame"}) EXPECT_FALSE(bundleImage(name).isNull()) << name;
  EXPECT_TRUE(bundleImage("no_such_image").isNull());
}

TEST_F(ExtensionsTest, PaddingLabelsDrawTheirTextInset) {
  HomePaddingLabel label(&rootView);
  label.setGeometry(0, 0, 100, 30);
  label.setTextInsets(QMargins(5, 3, 5, 3));
  // The insets come off both sides: 100 - 2 x 5 = 90 wide and 30 - 2 x 3 = 24 high.
  EXPECT_EQ(label.textDrawRect(), QRect(5, 3, 90, 24));
  label.setText("Hold still");
  const QSize plain = QLabel("Hold still").sizeHint();
  // The size hint grows by the same insets, so a layout leaves room for the text.
  EXPECT_EQ(label.sizeHint(), plain.grownBy(QMargins(5, 3, 5, 3)));
  PaddingLabel hint(&rootView);
  hint.setGeometry(20, 100, 200, 40);
  hint.setTextInsets(QMargins(12, 5, 12, 5));
  hint.setText("Please shoot");
  hint.setStyleSheet("color: white; background: #FF0000");
  hint.show();
  EXPECT_EQ(hint.textDrawRect(), QRect(12, 5, 176, 30));
  widget_test::saveScreenshot(hint, "padding_label");
}

TEST_F(ExtensionsTest, ButtonLocalizationKeysSetTheTitleAndReadBackNone) {
  QPushButton button(&rootView);
  setXibLocKey(button, "confirm");
  EXPECT_EQ(xibLocKey(button), std::nullopt);
  EXPECT_EQ(button.text().toStdString(), LocalizationHelper::shared().localizedString("confirm"));
  // An unknown key comes back as its own text, so the check above would pass even without a
  // translation; this one proves there is one.
  EXPECT_NE(button.text(), "confirm");
  setXibLocKey(button, "no_such_key_here");
  EXPECT_EQ(button.text(), "no_such_key_here");
  setXibLocKey(button, std::nullopt);
  EXPECT_TRUE(button.text().isEmpty());
}

TEST_F(ExtensionsTest, StoredButtonActionsRunForTouchUpInsideAndOutsideOnly) {
  QPushButton button("stored", &rootView);
  button.setGeometry(50, 50, 100, 40);
  button.show();
  // Before the first action is added there is no dictionary at all, rather than an empty one.
  EXPECT_EQ(actionDic(button), std::nullopt);
  std::vector<std::string> ran;
  // This action is stored under "1", but a press doesn't run it: "down" is missing from what ran
  // below.
  DIY_button_add(button, [&](QAbstractButton&) { ran.push_back("down"); }, ControlEvent::touchDown);
  DIY_button_add(button, [&](QAbstractButton&) { ran.push_back("inside"); }, ControlEvent::touchUpInside);
  DIY_button_add(button, [&](QAbstractButton&) { ran.push_back("outside"); }, ControlEvent::touchUpOutside);
  const auto stored = actionDic(button);
  ASSERT_TRUE(stored);
  EXPECT_EQ(stored->size(), 3u);
  EXPECT_TRUE(stored->contains("1") && stored->contains("64") && stored->contains("128"));

  QTest::mouseClick(&button, Qt::LeftButton);
  // Pressed inside and released at x = 300, beyond the 100 wide button, which counts as a release
  // outside.
  QTest::mousePress(&button, Qt::LeftButton, {}, QPoint(10, 10));
  QTest::mouseMove(&button, QPoint(300, 10));
  QTest::mouseRelease(&button, Qt::LeftButton, {}, QPoint(300, 10));
  EXPECT_THAT(ran, ElementsAre("inside", "outside"));

  // The dictionary read is a copy; writing one replaces what runs.
  auto copy = *stored;
  copy.erase("64");
  EXPECT_EQ(actionDic(button)->size(), 3u);
  setActionDic(button, copy);
  ran.clear();
  QTest::mouseClick(&button, Qt::LeftButton);
  // Called directly, without a mouse. The click before it ran nothing, because "64", the inside
  // action, was removed.
  touchUpOutsideBtnAction(button);
  EXPECT_THAT(ran, ElementsAre("outside"));
}

// Taps at 0, 0.4, 0.9 and 1.0 s with a 1 s interval: the first and the last act, once each, on the
// main queue; a tap after the target has gone does nothing.
TEST_F(ExtensionsTest, ADebouncedButtonActsOncePerInterval) {
  struct Target {
    std::vector<double> taps;
  };
  auto target = std::make_shared<Target>();
  DebounceButton button(&rootView);
  button.setGeometry(100, 700, 190, 44);
  button.setTitle("record");
  button.show();
  EXPECT_EQ(button.debounce().debounceKey, "default");
  EXPECT_EQ(button.debounce().debounceInterval, 0.5);
  // A key and interval of its own replace the defaults checked above.
  button.debounce().debounceKey = "views.debounceButton";
  button.debounce().debounceInterval = 1.0;
  button.setTarget<Target>(target, [this](Target& t, DebounceButton& b) {
    t.taps.push_back(platform::secondsSince1970(mainQueue->clock().wallNow()));
    EXPECT_EQ(b.title(platform::Button::State::normal), "record");
  });
  double elapsed = 0;
  // The times are absolute and the queue advances by the differences 0.4, 0.5 and 0.1. The tap at
  // 1.0 acts because the interval counts from the last tap that acted; if the dropped tap at 0.9
  // restarted it, only 0.1 s would have passed.
  for (const double at : {0.0, 0.4, 0.9, 1.0}) {
    mainQueue->advance(platform::durationFromSeconds(at - elapsed));
    elapsed = at;
    QTest::mouseClick(&button, Qt::LeftButton);
    if (at == 0.0) EXPECT_TRUE(target->taps.empty());  // on the main queue, not inline
    mainQueue->drain();
  }
  EXPECT_THAT(target->taps, ElementsAre(0.0, 1.0));
  // The button doesn't keep its target alive, so this frees it.
  target.reset();
  // Five seconds are well past the interval, so debouncing can't be why the next tap does nothing.
  // The drain count of 0 shows that nothing was even posted.
  mainQueue->advance(platform::durationFromSeconds(5));
  QTest::mouseClick(&button, Qt::LeftButton);
  EXPECT_EQ(mainQueue->drain(), 0u);
}

}  // namespace
}  // namespace vantelle
