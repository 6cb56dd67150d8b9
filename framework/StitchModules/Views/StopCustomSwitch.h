#pragma once

#include <functional>
#include <optional>

#include <QPointer>
#include <QWidget>

#include "StitchModules/Views/StopSwitchGeometry.h"
#include "platform/qt/Gestures.h"

namespace platform {
class ImageView;
class TextView;
class ViewAnimation;
}  // namespace platform

namespace vantelle {

// The slide-to-stop switch of the video screen: a capsule with a round white knob showing the number
// of photos taken, dragged from the left (off) to the right (on) end. Let go past the middle, it asks
// its owner whether the new state may be taken and snaps to the side the owner accepted. An arrow in
// the track points the way while it is off. Without a config its margins are zero. Main thread only.
class StopCustomSwitch final : public QWidget {
 public:
  explicit StopCustomSwitch(QWidget* parent = nullptr);

  const std::optional<StopSwitchConfig>& config() const { return config_; }
  void setConfig(std::optional<StopSwitchConfig> config) { config_ = config; }

  // Asked with the state a drag requests; true accepts it.
  using ValueChangedHandle = std::function<bool(bool)>;
  void setValueChangedHandle(ValueChangedHandle handle) { valueChangedHandle_ = std::move(handle); }

  bool isOn() const { return isOn_; }
  int totalCount() const { return totalCount_; }

  // Shows `count` in the knob.
  void updateTakeCount(int count);
  // Lays the track and the knob out for the current state.
  void updateUI();
  // Requests the opposite state, as a drag past the middle would.
  void stateChanges() { commitStateChange(!isOn_); }

  QWidget* bgView() const { return bgView_; }
  platform::ImageView* showGuidView() const { return showGuidView_; }
  platform::TextView* showTakeCount() const { return showTakeCount_; }
  QWidget* pointView() const { return pointView_; }

 protected:
  void resizeEvent(QResizeEvent* event) override;

 private:
  StopSwitchGeometry geometry() const { return {QSizeF(size()), config_.value_or(StopSwitchConfig{})}; }
  void funLeftRight(platform::GesturePhase phase, QPointF translation);
  void commitStateChange(bool to);
  void animateToState(bool on);
  void applyStyle(bool on);
  void centreCount();

  QWidget* bgView_;
  platform::ImageView* showGuidView_;
  QWidget* pointView_;
  platform::TextView* showTakeCount_;
  int totalCount_ = 0;
  std::optional<StopSwitchConfig> config_;
  ValueChangedHandle valueChangedHandle_;
  bool isOn_ = false;
  QPointF lastTranslation_;  // of the running drag
  QPointer<platform::ViewAnimation> snap_;
};

}  // namespace vantelle
