/*
 * Passes the photos and panoramas of a capture through the image service to the host, and drops
 * those whose capture has ended meanwhile. A screen identifies itself by a ticket, which admit
 * exchanges for the current generation, the number of the capture in progress; callbacks carry
 * that generation and check it again before they tell the host anything. Finishing, cancelling,
 * changing mode and quitting set the generation to 0, while redo issues a new one under the same
 * ticket. mutex_ guards host, presenter and numbers, and is released before the host or presenter
 * is called.
 */
#include "StitchModules/Managers/StitchResultRelay.h"

#include <utility>

#include "StitchModules/Managers/EntryMappings.h"
#include "Utils/FileHelper.h"
#include "Utils/ImageUtils.h"
#include "Utils/LogReporter.h"
#include "platform/dispatch/MainExecutor.h"

namespace vantelle {

namespace {

// The panorama's id in the service's books, not its file name; the finish methods share it.
constexpr const char* kPanoramaId = "final_pano";

// A file of a discarded capture: nobody will hear of it.
void discardFile(const std::string& path) {
  // An image that could not be saved arrives with an empty path and leaves nothing to remove.
  if (!path.empty()) FileHelper::removeFile(path, [](bool) {});
}

}  // namespace

// The callbacks below hold the relay through shared_from_this, which works only when a shared
// pointer owns it.
std::shared_ptr<StitchResultRelay> StitchResultRelay::make(std::shared_ptr<CameraConfig> config) {
  return std::shared_ptr<StitchResultRelay>(new StitchResultRelay(std::move(config)));
}

StitchResultRelay::StitchResultRelay(std::shared_ptr<CameraConfig> config) : config_(std::move(config)) {}

void StitchResultRelay::setHost(std::shared_ptr<VantelleCallback> host) {
  std::lock_guard lock(mutex_);
  host_ = std::move(host);
}

// Hands out a copy of the pointer, so the host is called without the lock and stays alive during
// the call even if setHost replaces it.
std::shared_ptr<VantelleCallback> StitchResultRelay::host() const {
  std::lock_guard lock(mutex_);
  return host_;
}

void StitchResultRelay::setPresenter(std::weak_ptr<RelayPresenter> presenter) {
  std::lock_guard lock(mutex_);
  presenter_ = std::move(presenter);
}

// Both numbers come from one counter and are not reused. With issued_ at 4, the screen gets 5 and
// its capture 6; a redo then makes the capture 7 while the screen stays 5. Calls that still carry
// an earlier ticket fail in admit from here on.
StitchResultRelay::Ticket StitchResultRelay::beginScreen() {
  std::lock_guard lock(mutex_);
  screen_ = ++issued_;
  generation_ = ++issued_;
  return screen_;
}

// Gives nothing for a replaced screen, an ended capture or a relay without a host, so no
// processing is started whose result nobody could receive.
std::optional<StitchResultRelay::Generation> StitchResultRelay::admit(Ticket screen) const {
  std::lock_guard lock(mutex_);
  if (screen != screen_ || generation_ == 0 || !host_) return std::nullopt;
  return generation_;
}

bool StitchResultRelay::isLive(Generation generation) const {
  std::lock_guard lock(mutex_);
  // 0 marks an ended capture, so it must be ruled out by itself: after an end, 0 would otherwise
  // equal generation_ and count as live.
  return generation != 0 && generation == generation_;
}

void StitchResultRelay::endGeneration(Generation generation) {
  std::lock_guard lock(mutex_);
  // A late end of an older capture leaves the one that has started since untouched.
  if (generation == generation_) generation_ = 0;
}

void StitchResultRelay::presenting(const std::function<void(RelayPresenter&)>& work) const {
  std::unique_lock lock(mutex_);
  // The strong pointer is taken under the lock and used after it, so work may call back into the
  // relay and the presenter lives until work returns. When the presenter is gone, work is skipped.
  const std::shared_ptr<RelayPresenter> presenter = presenter_.lock();
  lock.unlock();
  if (presenter) work(*presenter);
}

void StitchResultRelay::stitchingReport(nlohmann::json value) const {
  LogReporter::shared().report("SDK_Stitching",
                               {{std::string(reportModeLabel(config_->userSelectedStitchingMode)), std::move(value)}});
}

void StitchResultRelay::stitchImageInfoReport(const std::string& imagePath, const std::string& stitchingInfo) const {
  stitchingReport({{"imagePath", imagePath}, {"stitchingInfo", stitchingInfo}});
}

StitchImageService::PathCallback StitchResultRelay::announcePhoto(Generation generation, std::int64_t index,
                                                                  std::string pair, std::string photoId) {
  // Holding self keeps the relay alive until the service has let go of the callback.
  return [self = shared_from_this(), generation, index, pair = std::move(pair),
          photoId = std::move(photoId)](const std::string& path) {
    // After a cancel or redo the host never learns of this file, so it is deleted here. For a live
    // capture an empty path is passed on and tells the host of a photo without a file.
    if (!self->isLive(generation)) return discardFile(path);
    const auto host = self->host();
    if (!host) return;
    host->takeSinglePhotoCallback(path, index, photoId, pair);
    self->stitchingReport({{"imagePath", path}, {"index", index}, {"imageId", photoId}, {"pair", pair}});
  };
}

// Used when the withdrawal came while the photo was still in work, so the host has not heard of
// the photo from this chain. Without announce a live capture passes over it in silence.
StitchImageService::PathCallback StitchResultRelay::withdrawnInWork(Generation generation, bool announce) {
  return [self = shared_from_this(), generation, announce](const std::string& path) {
    if (!self->isLive(generation)) return discardFile(path);
    if (!announce) return;
    if (const auto host = self->host()) host->delPhotoCallback(path);
  };
}

void StitchResultRelay::keepImage(Ticket screen, cv::Mat image, std::int64_t index, std::string pair,
                                  std::string photoId) {
  // The generation is fixed now, not when the chain ends: a photo taken before a redo keeps the
  // old number and is dropped, even though the screen's ticket is still good.
  const auto generation = admit(screen);
  if (!generation) return;
  std::string name = photoId + ".jpg";
  service_->processImage(photoId, std::move(image), std::move(name),
                         photoProcessConfig(*config_, ProcessedPhoto::seriesPhoto),
                         announcePhoto(*generation, index, std::move(pair), photoId), withdrawnInWork(*generation, true));
}

void StitchResultRelay::keepPhoto(Ticket screen, std::string path, std::int64_t index, std::string pair,
                                  std::string photoId, bool keyframe) {
  const auto generation = admit(screen);
  if (!generation) return;
  const auto kind = keyframe ? ProcessedPhoto::flowKeyframe : ProcessedPhoto::videoPhoto;
  // Keyframes differ from video photos in two ways: they get their own processing settings, and a
  // withdrawal during their chain is not reported to the host.
  service_->processPhoto(photoId, std::move(path), photoProcessConfig(*config_, kind),
                         announcePhoto(*generation, index, std::move(pair), photoId),
                         withdrawnInWork(*generation, !keyframe));
}

void StitchResultRelay::withdraw(Generation generation, std::string photoId, std::string path) {
  // This action runs only when the service does not have the photo in work; otherwise the callback
  // from withdrawnInWork answers. For an ended capture it stays silent and removes no file.
  service_->requestDelete(std::move(photoId), std::move(path), [self = shared_from_this(), generation](const std::string& path) {
    if (!self->isLive(generation)) return;
    if (const auto host = self->host()) host->delPhotoCallback(path);
  });
}

void StitchResultRelay::withdrawImage(Ticket screen, std::string photoId) {
  const auto generation = admit(screen);
  if (!generation) return;
  // The name must match the one keepImage builds, photo id plus ".jpg", since the path is derived
  // here and not remembered.
  std::string path = ImageUtils::withDirectory(photoId + ".jpg").value_or("");
  withdraw(*generation, std::move(photoId), std::move(path));
}

void StitchResultRelay::withdrawPhoto(Ticket screen, std::string photoId, std::string path) {
  if (const auto generation = admit(screen)) withdraw(*generation, std::move(photoId), std::move(path));
}

StitchImageService::PathCallback StitchResultRelay::announcePanorama(Generation generation, std::string stitchingInfo,
                                                                     bool dismiss) {
  return [self = shared_from_this(), generation, stitchingInfo = std::move(stitchingInfo), dismiss](const std::string& path) {
    if (!self->isLive(generation)) return discardFile(path);
    // Ended before the host is told, so a cancel, redo or second finish that the host sets off
    // from its callback is no longer admitted.
    self->endGeneration(generation);
    if (const auto host = self->host()) host->endTakePhotoCallback(path, stitchingInfo);
    self->stitchImageInfoReport(path, stitchingInfo);
    // A flow capture passes false and leaves its screen open.
    if (!dismiss) return;
    self->presenting([](RelayPresenter& presenter) {
      presenter.hideWaiting();
      presenter.dismissEntry();
    });
  };
}

void StitchResultRelay::endWithPanorama(Generation generation, bool hasPhotos,
                                        std::function<void(StitchImageService::PathCallback)> process,
                                        std::string stitchingInfo) {
  presenting([](RelayPresenter& presenter) { presenter.showWaiting(); });
  // The panorama waits for the photos because announcing it ends the generation: a photo still in
  // its chain would then find the capture over and be discarded.
  service_->waitForCompletion([self = shared_from_this(), generation, hasPhotos, process = std::move(process),
                               stitchingInfo = std::move(stitchingInfo)] {
    // The capture may have been ended during the wait; then only the waiting display is taken down
    // and the host hears nothing.
    if (!self->isLive(generation)) return self->presenting([](RelayPresenter& presenter) { presenter.hideWaiting(); });
    if (hasPhotos) return process(self->announcePanorama(generation, stitchingInfo, true));
    // Without photos there is no panorama to announce: the capture ends here, and the host is told
    // to clear instead.
    self->endGeneration(generation);
    if (const auto host = self->host()) host->clearAll();
    self->presenting([](RelayPresenter& presenter) {
      presenter.hideWaiting();
      presenter.dismissEntry();
    });
  });
}

void StitchResultRelay::finishSeries(Ticket screen, bool hasPhotos, cv::Mat panorama, std::string stitchingInfo) {
  const auto generation = admit(screen);
  if (!generation) return;
  endWithPanorama(*generation, hasPhotos,
                  [self = shared_from_this(), panorama = std::move(panorama)](StitchImageService::PathCallback announce) {
                    // The withdrawal callback does nothing but must be present, since the service
                    // throws on an empty one. Copying panorama is cheap, as cv::Mat copies share
                    // their pixels.
                    self->service_->processImage(kPanoramaId, panorama, panoramaFileName(self->config_->groupId),
                                                 photoProcessConfig(*self->config_, ProcessedPhoto::panorama),
                                                 std::move(announce), [](const std::string&) {});
                  },
                  std::move(stitchingInfo));
}

void StitchResultRelay::finishVideo(Ticket screen, bool hasPhotos, std::string panoramaPath, std::string stitchingInfo) {
  const auto generation = admit(screen);
  if (!generation) return;
  // Unlike a series, the panorama is already a file, so it is processed under its own path instead
  // of being saved first.
  endWithPanorama(*generation, hasPhotos,
                  [self = shared_from_this(), panoramaPath = std::move(panoramaPath)](StitchImageService::PathCallback announce) {
                    self->service_->processPhoto(kPanoramaId, panoramaPath,
                                                 photoProcessConfig(*self->config_, ProcessedPhoto::panorama),
                                                 std::move(announce), [](const std::string&) {});
                  },
                  std::move(stitchingInfo));
}

void StitchResultRelay::finishFlow(Ticket screen, std::string panoramaPath, std::string stitchingInfo,
                                   std::string videoPath) {
  const auto generation = admit(screen);
  if (!generation) return;
  // Waits for the keyframes as the other finishes do, but shows no waiting display and always goes
  // on to the panorama.
  service_->waitForCompletion([self = shared_from_this(), generation = *generation, panoramaPath = std::move(panoramaPath),
                               stitchingInfo = std::move(stitchingInfo), videoPath = std::move(videoPath)] {
    if (!self->isLive(generation)) return;
    self->service_->processPhoto(kPanoramaId, panoramaPath, photoProcessConfig(*self->config_, ProcessedPhoto::panorama),
                                 self->announcePanorama(generation, stitchingInfo, false), [](const std::string&) {});
    if (!self->config_->enableUploadVideo) discardFile(videoPath);
  });
}

void StitchResultRelay::cancel(Ticket screen, std::vector<std::string> paths, bool nextTurn) {
  const auto generation = admit(screen);
  if (!generation) return;
  // Ended at once even when the delivery is put off to the next turn, so photos whose chains end
  // in between are discarded and not announced after the cancel.
  endGeneration(*generation);
  auto deliver = [self = shared_from_this(), paths = std::move(paths)] {
    if (const auto host = self->host()) host->cancelTakePhotoCallback(paths);
    self->presenting([](RelayPresenter& presenter) { presenter.dismissEntry(); });
  };
  if (nextTurn) {
    platform::mainExecutor()->post(std::move(deliver));
  } else {
    deliver();
  }
}

void StitchResultRelay::changeMode(Ticket screen, bool accepted, StitchingMode mode) {
  if (!accepted) return;
  {
    // Check and end share one lock, so of two competing calls only one goes on. The host is not
    // required as it is in admit: the screen is replaced without one too.
    std::lock_guard lock(mutex_);
    if (screen != screen_ || generation_ == 0) return;
    generation_ = 0;
  }
  if (const auto host = this->host()) host->clearAll();
  // The screen asking is still inside its own callback: it is replaced once that has returned.
  platform::mainExecutor()->post([weakSelf = weak_from_this(), mode] {
    if (const auto self = weakSelf.lock()) self->presenting([mode](RelayPresenter& presenter) { presenter.replaceScreen(mode); });
  });
}

void StitchResultRelay::redo(Ticket screen) {
  {
    std::lock_guard lock(mutex_);
    if (screen != screen_ || generation_ == 0 || !host_) return;
    // A new number rather than 0: results of the old capture are dropped, while the same screen
    // can go on taking photos with its ticket.
    generation_ = ++issued_;
  }
  if (const auto host = this->host()) host->clearAll();
}

void StitchResultRelay::quit(Ticket screen) {
  std::lock_guard lock(mutex_);
  // Ends the capture without telling host or presenter; a quit from a screen already replaced does
  // not touch its successor.
  if (screen == screen_) generation_ = 0;
}

}  // namespace vantelle
