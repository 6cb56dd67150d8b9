#include "Tools/TimerManager.h"

#include <chrono>

#include "Utils/NumberText.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {
namespace {

std::string twoDigits(std::int64_t value) {
  std::string text = integerText(value);
  return text.size() < 2 ? "0" + text : text;
}

}  // namespace

std::shared_ptr<TimerManager> TimerManager::make(std::int64_t maxDuration) {
  return std::shared_ptr<TimerManager>(new TimerManager(maxDuration, platform::mainExecutor()));
}

TimerManager::TimerManager(std::int64_t maxDuration, std::shared_ptr<platform::Executor> mainQueue)
    : mainQueue_(std::move(mainQueue)), maxDuration_(maxDuration) {}

void TimerManager::start() {
  stop();
  timer_ = platform::Timer::repeating(*mainQueue_, std::chrono::seconds(1), [weak = weak_from_this()] {
    if (const auto self = weak.lock()) self->tick();
  });
}

void TimerManager::stop() {
  timer_.invalidate();
  seconds_ = 0;
}

void TimerManager::tick() {
  ++seconds_;
  if (const auto delegate = delegate_.lock()) delegate->timerDidUpdate(seconds_, formattedRecordingTime(seconds_));
  if (maxDuration_ >= 1 && seconds_ >= maxDuration_) {
    if (const auto delegate = delegate_.lock()) delegate->timerDidReachMaxDuration();
  }
}

std::string formattedRecordingTime(std::int64_t seconds) {
  return twoDigits(seconds / 3600) + ":" + twoDigits(seconds % 3600 / 60) + ":" + twoDigits(seconds % 60);
}

}  // namespace vantelle
