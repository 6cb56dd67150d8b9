#include "Utils/Constants.h"

#include <atomic>
#include <charconv>
#include <cstdint>
#include <memory>

namespace vantelle {
namespace {

static_assert(std::atomic<double>::is_always_lock_free && std::atomic<float>::is_always_lock_free &&
              std::atomic<std::uint64_t>::is_always_lock_free);

// Constant-initialised, so that even the first read (perhaps in a signal handler) runs no initialiser.
constinit std::atomic<double> gStatusBarHeight{0};
constinit std::atomic<float> gZoomRatio{1.0f};
constinit std::atomic<std::uint64_t> gActiveResolution{0};  // width in the high half, height in the low
constinit std::atomic<double> gMainWidth{390};
constinit std::atomic<double> gMainHeight{844};
constinit std::atomic<std::shared_ptr<const LocationInfo>> gLocationInfo;  // null: no result yet

}  // namespace

double Constants::statusBarHeight() { return gStatusBarHeight.load(); }

void Constants::setStatusBarHeight(double points) { gStatusBarHeight.store(points); }

float Constants::zoomRatio() { return gZoomRatio.load(); }

void Constants::setZoomRatio(float ratio) { gZoomRatio.store(ratio); }

platform::VideoDimensions Constants::activeResolutionDimensions() {
  const std::uint64_t packed = gActiveResolution.load();
  return {static_cast<std::int32_t>(packed >> 32), static_cast<std::int32_t>(packed & 0xffffffffu)};
}

std::string Constants::activeResolution() {
  const auto [width, height] = activeResolutionDimensions();
  const auto text = [](std::int32_t value) {
    char digits[12];
    return std::string(digits, std::to_chars(digits, digits + sizeof digits, value).ptr);
  };
  return text(width) + "x" + text(height);
}

void Constants::setActiveResolution(platform::VideoDimensions size) {
  gActiveResolution.store(static_cast<std::uint64_t>(static_cast<std::uint32_t>(size.width)) << 32 |
                          static_cast<std::uint32_t>(size.height));
}

double Constants::mainWidth() { return gMainWidth.load(); }

double Constants::mainHeight() { return gMainHeight.load(); }

void Constants::setMainScreenSize(double width, double height) {
  gMainWidth.store(width);
  gMainHeight.store(height);
}

LocationInfo Constants::locationInfo() {
  const auto info = gLocationInfo.load();
  return info ? *info : LocationInfo{};
}

void Constants::setLocationInfo(LocationInfo info) {
  gLocationInfo.store(std::make_shared<const LocationInfo>(std::move(info)));
}

}  // namespace vantelle
