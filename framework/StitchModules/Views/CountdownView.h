#pragma once

#include <string>

#include <QWidget>

class QLabel;

namespace vantelle {

// `seconds` left as minutes and seconds: "mm:ss", the minutes with a leading zero below ten
// ("09:59", "10:00", "60:00"); a negative time shows as "00:00".
std::string countdownText(int seconds);

// How much time the host still allows: the time in a large line with the localized caption
// "task_countdown" under it. It shows what it was last given; the owner sets the seconds and
// then calls updateUI().
class CountdownView final : public QWidget {
 public:
  explicit CountdownView(int countdownTime);

  int countdownTime() const { return countdownTime_; }
  // Changes nothing on screen until updateUI().
  void setCountdownTime(int seconds) { countdownTime_ = seconds; }

  // Writes both labels from countdownTime.
  void updateUI();

  QLabel* topLabel() const { return topLabel_; }
  QLabel* bottomLabel() const { return bottomLabel_; }

 private:
  int countdownTime_;
  QLabel* topLabel_;
  QLabel* bottomLabel_;
};

}  // namespace vantelle
