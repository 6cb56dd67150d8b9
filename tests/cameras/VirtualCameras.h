#pragma once

#include <map>
#include <ostream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "StitchModules/Managers/CameraManager.h"
#include "platform/devices/CaptureDeviceDiscovery.h"
#include "platform/devices/FakeCaptureDevice.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"
#include "platform/dispatch/QueueProvider.h"

namespace platform {

// How gtest shows an error.
inline void PrintTo(const Error& error, std::ostream* out) {
  *out << error.domain << " " << error.code << " \"" << error.localizedDescription << "\"";
}

}  // namespace platform

namespace vantelle::test {

// Lens presets by raw lens text.
class PresetTable final : public CameraConfigProvider {
 public:
  std::map<std::string, LensConfig, std::less<>> presets;
  std::optional<LensConfig> getLensConfig(std::string_view lensType) const override {
    const auto found = presets.find(lensType);
    if (found == presets.end()) return std::nullopt;
    return found->second;
  }
};

// Remembers what a flow camera reports.
class CameraReports final : public CameraManagerDelegate {
 public:
  std::vector<platform::SampleBuffer> frames;
  std::vector<platform::Error> failures;
  void cameraManager(CameraManager&, const platform::SampleBuffer& frame, const platform::CaptureConnection&) override {
    frames.push_back(frame);
  }
  void cameraManager(CameraManager&, const platform::Error& error) override { failures.push_back(error); }
  void cameraManagerDidStartRunning(CameraManager&) override {}
  void cameraManagerDidStopRunning(CameraManager&) override {}
};

// One completion's result and where it ran: at once on the caller's thread, or queued on the main queue.
struct Outcome {
  std::optional<platform::Error> failure;
  bool synchronous = false;
};

// The main queue and every other queue as two ManualExecutors, and a phone whose back cameras are
// fakes: wide, ultra-wide and telephoto, in that discovery order.
class VirtualCamerasTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>();
  std::shared_ptr<platform::ManualExecutor> queues = std::make_shared<platform::ManualExecutor>();
  platform::ScopedMainExecutor mainScope{main};
  platform::ScopedQueueProvider providerScope{std::make_shared<platform::ManualQueueProvider>(queues)};
  std::shared_ptr<platform::FakeCaptureDevice> wide =
      platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInWideAngleCamera, "wide");
  std::shared_ptr<platform::FakeCaptureDevice> ultraWide =
      platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInUltraWideCamera, "ultraWide");
  std::shared_ptr<platform::FakeCaptureDevice> telephoto =
      platform::FakeCaptureDevice::standard(platform::CaptureDeviceType::builtInTelephotoCamera, "telephoto");
  std::optional<platform::ScopedCaptureDeviceDiscovery> discoveryScope;

  void SetUp() override { installCameras({wide, ultraWide, telephoto}); }

  // Makes `devices` the phone's cameras, with access in `status` and the user answering `grant`.
  void installCameras(std::vector<std::shared_ptr<platform::CaptureDevice>> devices,
                      platform::AuthorizationStatus status = platform::AuthorizationStatus::authorized,
                      bool grant = true) {
    discoveryScope.reset();
    discoveryScope.emplace(std::make_shared<platform::CaptureDeviceDiscovery>(std::move(devices), status,
                                                                             [grant] { return grant; }));
  }

  // Runs both queues until neither has anything due.
  void settle() {
    while (queues->drain() + main->drain() > 0) {
    }
  }

  // Runs `operation` with a completion and settles the queues; the completion's outcome. A completion
  // that does not run at once must run on the main queue, not on a camera queue.
  template <class Operation>
  Outcome complete(Operation operation) {
    std::optional<Outcome> outcome;
    bool returned = false;
    bool mainTurn = false;
    operation([&](std::optional<platform::Error> failure) {
      outcome = Outcome{std::move(failure), !returned};
      EXPECT_TRUE(!returned || mainTurn) << "a queued completion ran off the main queue";
    });
    returned = true;
    for (std::size_t ran = 1; ran > 0;) {
      ran = queues->drain();
      mainTurn = true;
      ran += main->drain();
      mainTurn = false;
    }
    EXPECT_TRUE(outcome) << "the completion never ran";
    return outcome.value_or(Outcome{});
  }
};

}  // namespace vantelle::test
