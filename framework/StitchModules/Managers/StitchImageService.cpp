/*
 * Runs each photo through a chain of asynchronous steps (compression, zoom comment, location) and
 * delivers the outcome on the main queue. Every step gets the rest of the chain as a continuation,
 * and finish closes it. The shared books tie chains together: a group counts those not yet
 * delivered, while a serial queue guards the ids in work and their withdrawals. The service owns
 * the books and chains hold them weakly, so a chain that outlives the service stops at its next
 * lock. Tracking must begin before the first step is started, or a fast chain could end before it
 * was entered.
 */
#include "StitchModules/Managers/StitchImageService.h"

#include <map>
#include <optional>
#include <set>
#include <stdexcept>
#include <utility>

#include "Utils/Constants.h"
#include "Utils/ImageUtils.h"
#include "Utils/Log.h"
#include "Utils/LogReporter.h"
#include "platform/dispatch/DispatchGroup.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/QueueProvider.h"

namespace vantelle {

// The set and the map have no lock: they are read and changed only in tasks on eventQueue, which
// run one after another. The group is entered and left outside that queue.
struct detail::ImageServiceBooks {
  platform::DispatchGroup processingGroup;  // one count per chain, from its start until it delivered
  std::shared_ptr<platform::Executor> eventQueue = platform::makeSerialQueue("com.quennet.stitch.imageServiceQueue");
  std::set<std::string> processingImageIds;             // photos in work; on eventQueue only
  std::map<std::string, std::string> pendingDeletions;  // per photo in work, its withdrawal's path; on eventQueue only
};

namespace {

using Books = std::shared_ptr<detail::ImageServiceBooks>;
using WeakBooks = std::weak_ptr<detail::ImageServiceBooks>;
using PathCallback = StitchImageService::PathCallback;
using Continue = std::function<void(std::string path)>;

// Called before enterTracking, so a rejected call throws without leaving a count in the group that
// nothing would take back.
void requireCallback(const PathCallback& callback, const char* operation) {
  if (!callback) throw std::invalid_argument(std::string("StitchImageService::") + operation + ": empty callback");
}

// The recompression in place; goes on with the same path whether or not it succeeded.
void performPathCompression(std::string imagePath, const PhotoProcessConfig& config, Continue next) {
  ImageUtils::compress(std::move(imagePath), config.quality, true, std::move(next));
}

// Saves and recompresses an in-memory image; goes on with its path, or "" when it was not saved.
void performImageCompression(cv::Mat image, std::string name, const PhotoProcessConfig& config, Continue next) {
  ImageUtils::compress(std::move(image), std::move(name), config.quality, std::move(next));
}

// The GPS block and location comment, from the location known at this moment.
void applyGPSIfEnabled(std::string path, const PhotoProcessConfig& config, Continue next) {
  if (!config.enableGEO) return next(std::move(path));
  ImageUtils::setLocation2Exif(path, Constants::locationInfo(),
                               [path, next = std::move(next)](bool success, std::optional<std::string> written) {
                                 // A failed write, or one that names no path, falls back to the
                                 // path that came in, so the photo is still announced.
                                 next(success && written ? *written : path);
                               });
}

// The zoom comment, then the location; a failed step leaves the file without its comment.
void applyExifInfos(std::string path, const PhotoProcessConfig& config, Continue next) {
  // The two writes go to the same photo, so the location step starts from the zoom step's callback
  // and never beside it.
  if (!config.enableZoomRatio) return applyGPSIfEnabled(std::move(path), config, std::move(next));
  ImageUtils::setZoomRatio2Exif(path, [path, config, next = std::move(next)](bool success,
                                                                             std::optional<std::string> written) {
    applyGPSIfEnabled(success && written ? *written : path, config, next);
  });
}

// Ends photo `imageId`'s chain: takes it out of the books with any withdrawal, then, on the main
// queue, hands the result on and leaves the group. Nothing happens once the service is gone.
void finish(const WeakBooks& weakBooks, std::string imageId, std::function<void(std::optional<std::string>)> deliver) {
  const Books books = weakBooks.lock();
  if (!books) return;
  // Removing the id and taking the withdrawal happen in one task. A requestDelete queued before it
  // has stored its path in time to be picked up here; one queued after it no longer finds the id
  // and calls its own action. Either way the withdrawal is not lost between the two.
  books->eventQueue->post([weakBooks, imageId = std::move(imageId), deliver = std::move(deliver)] {
    const Books books = weakBooks.lock();
    if (!books) return;
    books->processingImageIds.erase(imageId);
    std::optional<std::string> withdrawal;
    if (const auto found = books->pendingDeletions.find(imageId); found != books->pendingDeletions.end()) {
      withdrawal = std::move(found->second);
      books->pendingDeletions.erase(found);
    }
    platform::mainExecutor()->post([weakBooks, deliver, withdrawal = std::move(withdrawal)] {
      // Locked again because the service may have gone since the task was posted. The strong
      // reference also keeps the group alive for leave, even if deliver releases the service.
      const Books books = weakBooks.lock();
      if (!books) return;
      deliver(withdrawal);
      // Leaves only after deliver has returned; the other way round, a waiting completion could be
      // released before this photo's result was handed over.
      books->processingGroup.leave();
    });
  });
}

// The finish of a chain that produced its file.
void finishWithFile(const WeakBooks& books, std::string imageId, std::string path, PathCallback onSuccess,
                    PathCallback onDeferredDelete) {
  // Exactly one of the two callbacks runs: a withdrawal takes the place of the success, and it
  // brings its own path rather than that of the processed file.
  finish(books, std::move(imageId), [path = std::move(path), onSuccess = std::move(onSuccess),
                                     onDeferredDelete = std::move(onDeferredDelete)](std::optional<std::string> withdrawal) {
    if (withdrawal) {
      onDeferredDelete(*withdrawal);
    } else {
      onSuccess(path);
    }
  });
}

// An image that could not be saved: the host hears why, then of a photo without a file.
void reportUnsaved(const std::string& imageId, const std::string& name) {
  const std::string message = "The photo " + imageId + " could not be saved as " + name;
  LogReporter::shared().onTaggedLog("SDK_Error", message);
  Log::log(message, "StitchImageService", LogType::error);
}

}  // namespace

StitchImageService::StitchImageService() : books_(std::make_shared<detail::ImageServiceBooks>()) {}

StitchImageService::~StitchImageService() = default;

// Ids should be unique among the photos in work: the set holds an id once, so the first of two
// chains sharing it would remove the entry for both.
void StitchImageService::enterTracking(const std::string& imageId) {
  // Entered on the calling thread, not in the queued task, so that a waitForCompletion right after
  // this call already counts the chain.
  books_->processingGroup.enter();
  // Queued before the chain starts, so on the serial queue the insertion comes ahead of the
  // removal that finish posts.
  books_->eventQueue->post([weakBooks = WeakBooks(books_), imageId] {
    if (const Books books = weakBooks.lock()) books->processingImageIds.insert(imageId);
  });
}

void StitchImageService::processPhoto(std::string imageId, std::string path, PhotoProcessConfig config,
                                      PathCallback onSuccess, PathCallback onDeferredDelete) {
  requireCallback(onSuccess, "processPhoto");
  requireCallback(onDeferredDelete, "processPhoto");
  enterTracking(imageId);
  performPathCompression(std::move(path), config,
                         [books = WeakBooks(books_), imageId = std::move(imageId), config,
                          onSuccess = std::move(onSuccess), onDeferredDelete = std::move(onDeferredDelete)](std::string path) {
                           applyExifInfos(std::move(path), config, [=](std::string path) {
                             finishWithFile(books, imageId, std::move(path), onSuccess, onDeferredDelete);
                           });
                         });
}

void StitchImageService::processImage(std::string imageId, cv::Mat image, std::string name, PhotoProcessConfig config,
                                      PathCallback onSuccess, PathCallback onDeferredDelete) {
  requireCallback(onSuccess, "processImage");
  requireCallback(onDeferredDelete, "processImage");
  enterTracking(imageId);
  // name is copied rather than moved, as the continuation needs it to report an image that was not
  // saved.
  performImageCompression(std::move(image), name, config,
                          [books = WeakBooks(books_), imageId = std::move(imageId), name, config,
                           onSuccess = std::move(onSuccess), onDeferredDelete = std::move(onDeferredDelete)](std::string path) {
                            // Without a file there is nothing to write comments into, but the
                            // chain must still go through finish: otherwise its count would stay
                            // in the group and waitForCompletion would never call back.
                            if (path.empty()) {
                              reportUnsaved(imageId, name);
                              return finishWithFile(books, imageId, std::move(path), onSuccess, onDeferredDelete);
                            }
                            applyExifInfos(std::move(path), config, [=](std::string path) {
                              finishWithFile(books, imageId, std::move(path), onSuccess, onDeferredDelete);
                            });
                          });
}

void StitchImageService::requestDelete(std::string imageId, std::string path, PathCallback action) {
  requireCallback(action, "requestDelete");
  // Whether the photo is in work is decided on eventQueue, so a withdrawal sent by the thread that
  // started the chain finds the id already entered.
  books_->eventQueue->post([weakBooks = WeakBooks(books_), imageId = std::move(imageId), path = std::move(path),
                            action = std::move(action)] {
    const Books books = weakBooks.lock();
    if (!books) return;
    if (books->processingImageIds.contains(imageId)) {
      // action is dropped here; the onDeferredDelete given when the chain was started speaks for
      // the withdrawal instead.
      books->pendingDeletions[imageId] = path;
      return;
    }
    platform::mainExecutor()->post([action, path] { action(path); });
  });
}

void StitchImageService::waitForCompletion(std::function<void()> completion) {
  if (!completion) throw std::invalid_argument("StitchImageService::waitForCompletion: empty completion");
  // Only the group count matters here, so reset does not shorten the wait for chains that are
  // still running.
  books_->processingGroup.notify(platform::mainExecutor(), std::move(completion));
}

void StitchImageService::reset() {
  // The group is left alone because each running chain still leaves it once. A withdrawal sent
  // after this calls its action at once, even if the photo's chain has not ended.
  books_->eventQueue->post([weakBooks = WeakBooks(books_)] {
    if (const Books books = weakBooks.lock()) {
      books->processingImageIds.clear();
      books->pendingDeletions.clear();
    }
  });
}

}  // namespace vantelle
