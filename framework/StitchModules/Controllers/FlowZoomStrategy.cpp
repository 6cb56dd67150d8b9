#include "StitchModules/Controllers/FlowZoomStrategy.h"

namespace vantelle {

ZoomStrategy determineZoomStrategy(ZoomType zoom, const ZoomCameraFacts& facts) {
  using Type = platform::CaptureDeviceType;
  using Kind = ZoomStrategy::Kind;
  const double factor = zoomFactor(zoom);
  if (zoom == ZoomType::ultraWide && facts.ultraWideUsable)
    return {Kind::switchCamera, Type::builtInUltraWideCamera, 1.0, "FlowStitch.ultraWideSelected"};
  if (zoom == ZoomType::telephoto && facts.telephotoUsable)
    return {Kind::switchCamera, Type::builtInTelephotoCamera, 1.0, "FlowStitch.telephotoSelected"};
  if (facts.wideIsCurrent) return {Kind::adjustZoom, Type::builtInWideAngleCamera, factor, {}};
  return {Kind::switchCamera, Type::builtInWideAngleCamera, factor, {}};
}

}  // namespace vantelle
