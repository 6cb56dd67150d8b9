#pragma once

#include <mutex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Proxy/VantelleCallback.h"
#include "StitchModules/Managers/StitchResultRelay.h"
#include "Utils/LogReporter.h"

namespace entry_test {

// One line per host call, overlay change and "SDK_Stitching"/"SDK_Error" report, in order.
class Transcript {
 public:
  void add(std::string line) {
    std::lock_guard lock(mutex_);
    lines_.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard lock(mutex_);
    return lines_;
  }
  void clear() {
    std::lock_guard lock(mutex_);
    lines_.clear();
  }

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

// A host that writes every callback into the transcript, with its tagged logs.
class RecordingHost final : public vantelle::VantelleCallback, public vantelle::VantelleLogCallback {
 public:
  explicit RecordingHost(Transcript& transcript) : transcript_(transcript) {}

  void takeSinglePhotoCallback(const std::string& path, std::int64_t index, const std::string& id,
                               const std::string& pair) override {
    transcript_.add("takeSinglePhoto " + path + " " + std::to_string(index) + " " + id + " " + pair);
  }
  void endTakePhotoCallback(const std::string& path, const std::string& info) override {
    transcript_.add("endTakePhoto [" + path + "] " + info);
  }
  void cancelTakePhotoCallback(const std::vector<std::string>& paths) override {
    std::string line = "cancelTakePhoto";
    for (const auto& path : paths) line += " " + path;
    transcript_.add(line);
  }
  void delPhotoCallback(const std::string& path) override { transcript_.add("delPhoto " + path); }
  void clearAll() override { transcript_.add("clearAll"); }
  // JSON reports are written as nlohmann dumps them, so tests can spell them with nlohmann::json.
  void logCallbackWithTag(const std::string& tag, const std::string& message) override {
    const auto json = nlohmann::json::parse(message, nullptr, false);
    transcript_.add(tag + " " + (json.is_object() ? json.dump() : message));
  }

 private:
  Transcript& transcript_;
};

// Connects the process's reporter to `host` while it lives.
class ScopedReporter {
 public:
  explicit ScopedReporter(vantelle::VantelleCallback* host) {
    vantelle::LogReporter::shared().setOnTaggedLog(
        [host](const std::string& tag, const std::string& message) { vantelle::sendTaggedLog(host, tag, message); });
  }
  ~ScopedReporter() { vantelle::LogReporter::shared().setOnTaggedLog({}); }
};

// A relay over a configuration of `mode` (and group id "GROUP-1") with `host` and `presenter`.
inline std::shared_ptr<vantelle::StitchResultRelay> recordingRelay(std::int64_t mode,
                                                                   std::shared_ptr<vantelle::VantelleCallback> host,
                                                                   std::weak_ptr<vantelle::RelayPresenter> presenter) {
  auto config = std::make_shared<vantelle::CameraConfig>();
  config->groupId = "GROUP-1";
  config->userSelectedStitchingMode = mode;
  auto relay = vantelle::StitchResultRelay::make(std::move(config));
  relay->setHost(std::move(host));
  relay->setPresenter(std::move(presenter));
  return relay;
}

// An entry screen that writes what the relay asks of it into the transcript.
class RecordingPresenter final : public vantelle::RelayPresenter {
 public:
  explicit RecordingPresenter(Transcript& transcript) : transcript_(transcript) {}
  void showWaiting() override { transcript_.add("overlay shown"); }
  void hideWaiting() override { transcript_.add("overlay hidden"); }
  void dismissEntry() override { transcript_.add("dismissed"); }
  void replaceScreen(vantelle::StitchingMode mode) override {
    transcript_.add(mode == vantelle::StitchingMode::video ? "screen video" : "screen classic");
  }

 private:
  Transcript& transcript_;
};

}  // namespace entry_test
