/*
 * Keeps one process-wide recorder behind a mutex; scoped recorders swap themselves in and the
 * previous one back, so nested ones must end in reverse order.
 */
#include "platform/qt/Haptics.h"

#include <mutex>

namespace platform {
namespace {

struct RecorderSlot {
  std::mutex mutex;                           // guards recorder
  std::function<void(ImpactStyle)> recorder;  // none outside tests
};

RecorderSlot& slot() {
  static RecorderSlot instance;
  return instance;
}

std::function<void(ImpactStyle)> exchange(std::function<void(ImpactStyle)> recorder) {
  RecorderSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  std::swap(s.recorder, recorder);
  return recorder;
}

}  // namespace

void impactOccurred(ImpactStyle style) {
  // Copied under the lock but called outside it, so a recorder may itself trigger an impact or
  // install another recorder without deadlocking.
  std::function<void(ImpactStyle)> recorder;
  {
    RecorderSlot& s = slot();
    const std::lock_guard lock(s.mutex);
    recorder = s.recorder;
  }
  if (recorder) recorder(style);
}

ScopedHapticsRecorder::ScopedHapticsRecorder(std::function<void(ImpactStyle)> recorder)
    : previous_(exchange(std::move(recorder))) {}

ScopedHapticsRecorder::~ScopedHapticsRecorder() { exchange(std::move(previous_)); }

}  // namespace platform
