#pragma once

#include <functional>
#include <memory>
#include <string>

#include <opencv2/core.hpp>

#include "Model/PhotoProcessConfig.h"

namespace vantelle {

namespace detail {
struct ImageServiceBooks;  // what the service knows of its photos in work
}

// Post-processes every photo and panorama before the host hears of it: the JPEG is recompressed in
// place, then given the zoom comment and the location comment with its GPS block when asked, and
// only then announced, on the main queue. Chains run in the background and in parallel; the service
// keeps the books that tie them to the capture: a photo withdrawn while its chain runs is announced
// once, as withdrawn, when the chain ends, and the end of a capture can wait for every chain.
// Callable from any thread; callbacks always run on the main queue.
class StitchImageService {
 public:
  using PathCallback = std::function<void(const std::string& path)>;

  // A service with nothing in work.
  StitchImageService();
  // Chains still running deliver nothing once the service is gone.
  ~StitchImageService();
  StitchImageService(const StitchImageService&) = delete;
  StitchImageService& operator=(const StitchImageService&) = delete;

  // Post-processes the JPEG at `path` for photo `imageId`; then calls `onSuccess` with its path, or
  // `onDeferredDelete` with the path of a withdrawal that arrived meanwhile. Returns at once.
  void processPhoto(std::string imageId, std::string path, PhotoProcessConfig config, PathCallback onSuccess,
                    PathCallback onDeferredDelete);

  // Saves `image` as `name` in the image folder, then continues as processPhoto. When it cannot be
  // saved, the failure goes to the host as an "SDK_Error" report and to the diagnostic log, and the
  // chain still ends: `onSuccess` with an empty path (or the withdrawal). Returns at once.
  void processImage(std::string imageId, cv::Mat image, std::string name, PhotoProcessConfig config,
                    PathCallback onSuccess, PathCallback onDeferredDelete);

  // Withdraws photo `imageId`: while its chain runs, `path` is kept (replacing an earlier one) for its
  // onDeferredDelete; otherwise `action` is called with `path`. The service deletes no file itself.
  void requestDelete(std::string imageId, std::string path, PathCallback action);

  // Calls `completion` once every chain started before this call has delivered its result; on the
  // next turn of the main queue when none is in work.
  void waitForCompletion(std::function<void()> completion);

  // Forgets which photos are in work and their withdrawals; running chains still deliver onSuccess.
  void reset();

 private:
  // Counts photo `imageId` as in work: at once for waiting, through the books' queue for withdrawals.
  void enterTracking(const std::string& imageId);

  std::shared_ptr<detail::ImageServiceBooks> books_;  // shared weakly with the running chains
};

}  // namespace vantelle
