#pragma once

#include <functional>

namespace platform {

// The strengths of the phone's impact feedback.
enum class ImpactStyle { light, medium, heavy, soft, rigid };

// One impact of the phone's haptic engine. A desktop has none, so this does nothing beyond telling
// the recorder a test installed.
void impactOccurred(ImpactStyle style);

// Records every impact for its own lifetime and puts the previous recorder back at its end.
class ScopedHapticsRecorder {
 public:
  explicit ScopedHapticsRecorder(std::function<void(ImpactStyle)> recorder);
  ~ScopedHapticsRecorder();
  ScopedHapticsRecorder(const ScopedHapticsRecorder&) = delete;
  ScopedHapticsRecorder& operator=(const ScopedHapticsRecorder&) = delete;

 private:
  std::function<void(ImpactStyle)> previous_;
};

}  // namespace platform
