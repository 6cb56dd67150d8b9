/*
 * Formats a count of seconds as a clock text and shows it above a localized caption. The
 * constructor builds both labels as children of the view and fills them through updateUI(). Each
 * call of updateUI() reads the stored seconds and looks the caption up again.
 */
#include "StitchModules/Views/CountdownView.h"

#include <algorithm>

#include <QLabel>
#include <QVBoxLayout>

#include "Utils/LocalizationHelper.h"
#include "Utils/NumberText.h"
#include "View/Fonts.h"

namespace vantelle {
namespace {

std::string twoDigits(int value) { return (value < 10 ? "0" : "") + integerText(value); }

QLabel* makeLabel(QWidget& parent, QFont font) {
  auto* label = new QLabel(&parent);
  label->setFont(font);
  label->setAlignment(Qt::AlignHCenter | Qt::AlignTop);
  label->setStyleSheet("color: white");
  return label;
}

}  // namespace

std::string countdownText(int seconds) {
  const int t = std::max(seconds, 0);
  // 125 gives 125 / 60 = 2 and 125 % 60 = 5, so "02:05". Minutes are not carried into hours, so
  // 6000 reads "100:00".
  return twoDigits(t / 60) + ":" + twoDigits(t % 60);
}

CountdownView::CountdownView(int countdownTime)
    : countdownTime_(countdownTime),
      topLabel_(makeLabel(*this, systemFont(24, QFont::Bold))),
      bottomLabel_(makeLabel(*this, systemFont(14))) {
  // The time at the top, the caption 1 pt under it down to the bottom edge.
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(1);
  layout->addWidget(topLabel_);
  layout->addWidget(bottomLabel_, 1);
  updateUI();
}

void CountdownView::updateUI() {
  topLabel_->setText(QString::fromStdString(countdownText(countdownTime_)));
  bottomLabel_->setText(QString::fromStdString(LocalizationHelper::shared().localizedString("task_countdown")));
}

}  // namespace vantelle
