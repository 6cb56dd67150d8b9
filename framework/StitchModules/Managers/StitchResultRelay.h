#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "Model/CameraConfig.h"
#include "Model/StitchingMode.h"
#include "Proxy/VantelleCallback.h"
#include "StitchModules/Managers/StitchImageService.h"

namespace vantelle {

// What the relay asks of the entry screen it serves. Called on the main thread only.
class RelayPresenter {
 public:
  virtual ~RelayPresenter() = default;
  // The waiting overlay over the whole entry screen, with its default text.
  virtual void showWaiting() = 0;
  virtual void hideWaiting() = 0;
  // The entry screen leaves (animated).
  virtual void dismissEntry() = 0;
  // Replaces the capture screen on show with a fresh one of `mode`.
  virtual void replaceScreen(StitchingMode mode) = 0;
};

// Turns the capture screens' results into the host's callbacks and "SDK_Stitching" reports. Every
// kept photo passes through the image service first; the end of a capture waits for every photo,
// then processes the panorama. Each embedded screen is known by a ticket; the screen's results name
// it. A screen's generation ends at cancel, finish, mode switch and flow re-do or quit: what the
// screen sends afterwards is dropped, and its photos still in work are processed but neither
// announced nor reported, their files deleted. A result in work holds the relay (with its service,
// configuration and host), so it reaches the host even after the entry screen was dismissed or
// destroyed.
// Thread-safe; host calls after photo processing, and presenter calls, run on the main queue.
class StitchResultRelay : public std::enable_shared_from_this<StitchResultRelay> {
 public:
  using Ticket = std::uint64_t;        // one embedded screen
  using Generation = std::uint64_t;    // one capture of that screen; 0 is none

  // A relay serving `config`, the host configuration every screen reads (main thread owns it).
  static std::shared_ptr<StitchResultRelay> make(std::shared_ptr<CameraConfig> config);

  // The host's callback object; read again at each result, never cached. Empty: results dropped.
  void setHost(std::shared_ptr<VantelleCallback> host);
  std::shared_ptr<VantelleCallback> host() const;
  void setPresenter(std::weak_ptr<RelayPresenter> presenter);
  const std::shared_ptr<StitchImageService>& imageService() const { return service_; }
  const std::shared_ptr<CameraConfig>& config() const { return config_; }

  // A ticket for a screen about to be embedded; it ends the generation of the screen it replaces.
  Ticket beginScreen();

  // Photo series: photo `photoId` kept (saved as photoId + ".jpg" in the image folder) or withdrawn.
  void keepImage(Ticket screen, cv::Mat image, std::int64_t index, std::string pair, std::string photoId);
  void withdrawImage(Ticket screen, std::string photoId);
  // Video (keyframe false) and flow (true): the photo at `path` kept.
  void keepPhoto(Ticket screen, std::string path, std::int64_t index, std::string pair, std::string photoId,
                 bool keyframe);
  // Video: the photo at `path` withdrawn.
  void withdrawPhoto(Ticket screen, std::string photoId, std::string path);

  // Ends: a photo series' panorama image; a video's panorama file; a flow capture's panorama file,
  // whose video is deleted unless the configuration uploads it. Without photos a photo series or
  // video sends only clearAll.
  void finishSeries(Ticket screen, bool hasPhotos, cv::Mat panorama, std::string stitchingInfo);
  void finishVideo(Ticket screen, bool hasPhotos, std::string panoramaPath, std::string stitchingInfo);
  void finishFlow(Ticket screen, std::string panoramaPath, std::string stitchingInfo, std::string videoPath);

  // The user cancelled: the host hears of it on the next main turn (`nextTurn`) or at once, then the
  // entry screen leaves.
  void cancel(Ticket screen, std::vector<std::string> paths, bool nextTurn);
  // The user switched to `mode`: clearAll at once, the screen replaced on a later main turn.
  void changeMode(Ticket screen, bool accepted, StitchingMode mode);
  // The flow capture is shot again on the same screen: a new generation, and clearAll.
  void redo(Ticket screen);
  // The user left the flow capture without submitting it: its generation ends; the host hears nothing.
  void quit(Ticket screen);

 private:
  explicit StitchResultRelay(std::shared_ptr<CameraConfig> config);

  // The common guard: the screen's live generation while a host is set; none otherwise.
  std::optional<Generation> admit(Ticket screen) const;
  bool isLive(Generation generation) const;
  void endGeneration(Generation generation);
  // The announcement of a kept photo, on the main queue; a photo of an ended generation is deleted.
  StitchImageService::PathCallback announcePhoto(Generation generation, std::int64_t index, std::string pair,
                                                 std::string photoId);
  // A photo withdrawn while in work: delPhotoCallback when `announce`.
  StitchImageService::PathCallback withdrawnInWork(Generation generation, bool announce);
  void withdraw(Generation generation, std::string photoId, std::string path);
  // After every photo: clearAll, or the panorama processed by `process` and announced; then the
  // overlay hidden and the entry screen dismissed.
  void endWithPanorama(Generation generation, bool hasPhotos,
                       std::function<void(StitchImageService::PathCallback announce)> process, std::string stitchingInfo);
  StitchImageService::PathCallback announcePanorama(Generation generation, std::string stitchingInfo, bool dismiss);
  // An "SDK_Stitching" report of `value` under the configured mode's label.
  void stitchingReport(nlohmann::json value) const;
  void stitchImageInfoReport(const std::string& imagePath, const std::string& stitchingInfo) const;
  void presenting(const std::function<void(RelayPresenter&)>& work) const;

  const std::shared_ptr<CameraConfig> config_;
  const std::shared_ptr<StitchImageService> service_ = std::make_shared<StitchImageService>();
  mutable std::mutex mutex_;  // guards the fields below
  std::shared_ptr<VantelleCallback> host_;
  std::weak_ptr<RelayPresenter> presenter_;
  Ticket screen_ = 0;          // the embedded screen
  Generation generation_ = 0;  // its live capture; 0 when ended
  std::uint64_t issued_ = 0;   // last ticket or generation handed out
};

}  // namespace vantelle
