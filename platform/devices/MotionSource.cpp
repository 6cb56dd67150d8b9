#include "platform/devices/MotionSource.h"

#include <mutex>

namespace platform {
namespace {

// A device without motion sensors: nothing is available and nothing is ever read.
class NoMotionSource final : public MotionSource {
 public:
  MotionAvailability availability() const override { return MotionAvailability::none(); }
  MotionReading read(SteadyTime) const override { return {}; }
};

struct SourceSlot {
  std::mutex mutex;                      // guards source
  std::shared_ptr<MotionSource> source;  // the installed source, or null
};

SourceSlot& slot() {
  static SourceSlot instance;
  return instance;
}

}  // namespace

std::shared_ptr<MotionSource> motionSource() {
  SourceSlot& s = slot();
  {
    const std::lock_guard lock(s.mutex);
    if (s.source) return s.source;
  }
  static const auto none = std::make_shared<NoMotionSource>();
  return none;
}

std::shared_ptr<MotionSource> installMotionSource(std::shared_ptr<MotionSource> source) {
  SourceSlot& s = slot();
  const std::lock_guard lock(s.mutex);
  std::swap(s.source, source);
  return source;
}

}  // namespace platform
