#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include <QPointer>
#include <QWidget>

#include "StitchModules/Views/VideoHint.h"
#include "platform/qt/GradientLayer.h"

namespace platform {
class ImageView;
class TextView;
struct DeviceMotion;
}  // namespace platform

namespace vantelle {

class MarvaneDelegate;

// The video screen's hint banner: a transparent view as large as the screen that shows one line of
// guidance at a time in a strip above the middle, optionally over a centred image (the tilt icon). It
// turns the video engine's codes into localized hints with a level, keeps a hint from being
// overwritten too soon by one of the same or a lower level (HintGate, in whole seconds of the main
// executor's steady clock), and checks the tilt that gates the screen's start button. Main thread only.
class GuideTake final : public QWidget, public VideoHintCodes {
 public:
  explicit GuideTake(QWidget* parent = nullptr);

  // Lays the banner over `parentView` (its size) and shows it; once.
  void initView(QWidget& parentView);

  // The tilt check on a motion sample, with limits in degrees: true when the phone is upright enough
  // to start ("hint_can_take"); otherwise the tilt icon with "perpendicular". Both hints are gated.
  bool sensorChecked(const platform::DeviceMotion& sensorValues, float allowYaw, float allowPitch);

  // Shows the text of localization key `error` at `level`, without image.
  void callbackHintUser(std::string_view error, int level);

  // Shows the hint for engine code `errorCode` at the code's own level (`level` is not used): the
  // text of its key, or the engine's own text in simplified Chinese or English.
  void callbackSDKError(int errorCode, int level, MarvaneDelegate& videoSDK);

  // Shows `message` at `level`, with the hint image when `isShowImage`, unless the gate drops it.
  // An empty message clears the text.
  void hintGuideMessage(const std::string& message, int level, bool isShowImage);

  // Fits the text view's height to its text at the parent's width, at most 46 pt (then it scrolls).
  void errMessageChange();

  QWidget* txtHintBg() const;
  platform::TextView* txtHint() const { return txtHint_; }
  platform::ImageView* imgHint() const { return imgHint_; }
  QWidget* parentView() const { return parentView_; }
  // When the last hint with text was shown (whole seconds); none before the first.
  std::optional<std::int64_t> lastTime() const { return gate_.lastTime(); }
  int lastHintLeve() const { return gate_.lastHintLeve(); }

  const platform::GradientLayer& defaultGradientLayer() const { return defaultGradientLayer_; }
  const platform::GradientLayer& errorGradientLayer() const { return errorGradientLayer_; }
  const platform::GradientLayer& warnGradientLayer() const { return warnGradientLayer_; }

 private:
  class Strip;

  const platform::GradientLayer& gradientFor(int level) const;

  HintGate gate_;
  const platform::GradientLayer defaultGradientLayer_;
  const platform::GradientLayer errorGradientLayer_;
  const platform::GradientLayer warnGradientLayer_;
  QPointer<QWidget> parentView_;
  Strip* txtHintBg_ = nullptr;
  platform::TextView* txtHint_ = nullptr;
  platform::ImageView* imgHint_ = nullptr;
};

}  // namespace vantelle
