/*
 * Shows hints of several levels in a text strip with an optional image. The tilt check, the keyed
 * hints and the engine's error codes each choose a text and a level and pass them to
 * hintGuideMessage(). There the gate decides whether the hint is admitted, and only then do the
 * strip, text and image change. initView() has to run once before anything can appear, since it
 * creates those three widgets.
 */
#include "StitchModules/Views/GuideTake.h"

#include <chrono>

#include <QPainter>

#include "Tools/MarvaneDelegate.h"
#include "Utils/LocalizationHelper.h"
#include "View/BundleImage.h"
#include "View/Colors.h"
#include "View/Fonts.h"
#include "platform/devices/DeviceMotion.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/qt/ImageView.h"
#include "platform/qt/TextView.h"

namespace vantelle {
namespace {

constexpr double kStripHeight = 46;

// A vertical gradient whose middle is opaque and whose ends have half the alpha.
platform::GradientLayer hintGradient(int level) {
  QColor middle = toQColor(hintGradientColor(level));
  QColor end = middle;
  end.setAlphaF(0.5);
  return {{end, middle, end}, {0, 0.5, 1}, QPointF(0, 0), QPointF(0, 1)};
}

std::string localized(std::string_view key) { return LocalizationHelper::shared().localizedString(key); }

}  // namespace

// The strip behind the text, filled by one of the banner's gradients.
class GuideTake::Strip final : public QWidget {
 public:
  Strip(QWidget& parent, const platform::GradientLayer& gradient) : QWidget(&parent), gradient_(&gradient) {}

  const platform::GradientLayer& gradient() const { return *gradient_; }
  void setGradient(const platform::GradientLayer& gradient) {
    gradient_ = &gradient;
    update();
  }

 protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    gradient_->paint(painter, rect());
  }

 private:
  // Not owned: the gradient must stay alive for as long as the strip can paint.
  const platform::GradientLayer* gradient_;  // one of the banner's three
};

GuideTake::GuideTake(QWidget* parent)
    : QWidget(parent),
      defaultGradientLayer_(hintGradient(LEVEL_DEFAULT)),
      errorGradientLayer_(hintGradient(LEVEL_ERROR)),
      warnGradientLayer_(hintGradient(LEVEL_WARNING)) {}

void GuideTake::initView(QWidget& parentView) {
  if (parentView_) return;
  parentView_ = &parentView;
  // The size is read once, so the parent should already have its final size; a later resize does
  // not move the image or the strip.
  const int W = parentView.width();
  const int H = parentView.height();
  setParent(&parentView);
  setGeometry(0, 0, W, H);

  // Siblings stack in the order of their creation: image, then strip, then text in front.
  imgHint_ = new platform::ImageView(this);
  imgHint_->setGeometry(W / 2 - 100, H / 2 - 110, 200, 220);

  txtHintBg_ = new Strip(*this, defaultGradientLayer_);
  // With H = 800 the strip runs from 400 - 130 - 23 = 247 to 293, and the text starts inside it at
  // 255.
  txtHintBg_->setGeometry(0, static_cast<int>(H / 2.0 - 130 - kStripHeight / 2), W, static_cast<int>(kStripHeight));

  txtHint_ = new platform::TextView(this);
  // The height stays 0 until errMessageChange() fits it to a text.
  txtHint_->setGeometry(0, H / 2 - 145, W, 0);
  txtHint_->setFont(systemFont(12));
  txtHint_->setTextColor(Qt::white);
  txtHint_->setTextAlignment(Qt::AlignHCenter);
  txtHint_->setUserInteractionEnabled(false);

  // setParent() leaves a widget hidden, so it has to be shown explicitly.
  show();
  raise();
}

QWidget* GuideTake::txtHintBg() const { return txtHintBg_; }

const platform::GradientLayer& GuideTake::gradientFor(int level) const {
  switch (level) {
    case LEVEL_ERROR: return errorGradientLayer_;
    case LEVEL_WARNING: return warnGradientLayer_;
    default: return defaultGradientLayer_;
  }
}

bool GuideTake::sensorChecked(const platform::DeviceMotion& sensorValues, float allowYaw, float allowPitch) {
  if (!isUprightEnough(tiltAngles(sensorValues.gravity), allowYaw, allowPitch)) {
    // Sets only the picture; whether it becomes visible is up to the gated hint that follows.
    if (imgHint_) imgHint_->setImage(bundleImage("icon_vertical"));
    hintGuideMessage(localized("perpendicular"), LEVEL_DEFAULT, true);
    return false;
  }
  hintGuideMessage(localized("hint_can_take"), LEVEL_DEFAULT, false);
  // Hides the tilt icon even when the gate drops the hint above. The returned result does not
  // depend on the gate either.
  if (imgHint_) imgHint_->hide();
  errMessageChange();
  return true;
}

void GuideTake::callbackHintUser(std::string_view error, int level) { hintGuideMessage(localized(error), level, false); }

void GuideTake::callbackSDKError(int errorCode, int /*level*/, MarvaneDelegate& videoSDK) {
  const std::optional<std::string_view> key = sdkErrorHintKey(errorCode);
  std::string text;
  // No key means the engine supplies the text. An empty key leaves the text empty, which clears
  // the banner if admitted.
  if (!key) {
    const bool chinese = LocalizationHelper::shared().language() == CameraSDKLanguage::Chinese;
    text = videoSDK.mMarvane.errorMessage(errorCode, chinese);
  } else if (!key->empty()) {
    text = localized(*key);
  }
  hintGuideMessage(text, sdkErrorHintLevel(errorCode), false);
}

void GuideTake::hintGuideMessage(const std::string& message, int level, bool isShowImage) {
  // Floored to whole seconds for the gate: 12.9 s counts as 12.
  const auto now = std::chrono::floor<std::chrono::seconds>(platform::mainExecutor()->clock().now().time_since_epoch());
  const std::optional<HintGate::Admission> admission = gate_.offer(now.count(), level, !message.empty());
  if (!admission || !txtHint_) return;  // before initView the gate still counts the hint
  // Without a strip level the strip keeps its gradient, while the text background below always
  // takes the new hint's own level.
  if (admission->stripLevel) txtHintBg_->setGradient(gradientFor(*admission->stripLevel));
  txtHint_->setBackgroundColor(toQColor(hintTextBackground(level)));
  txtHint_->setText(QString::fromStdString(message));
  imgHint_->setVisible(isShowImage);
  errMessageChange();
}

void GuideTake::errMessageChange() {
  if (!txtHint_) return;
  txtHint_->fitHeight(parentView_ ? parentView_->width() : width(), kStripHeight);
}

}  // namespace vantelle
