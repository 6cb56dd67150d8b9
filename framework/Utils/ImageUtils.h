#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include <nlohmann/json.hpp>
#include <opencv2/core.hpp>

#include "Model/LocationInfo.h"

namespace vantelle {

// Photo and panorama files: names in the framework's image folder, JPEG writing and recompression,
// EXIF comments with the zoom ratio or the location fix and a GPS block, moving, deleting and
// watermarks. Images are 8-bit BGR or BGRA cv::Mat. Encoding and metadata work runs on the global
// "userInitiated" queue and completes on the main queue; the other operations run on the caller's
// thread. A file is never replaced in place: the new content goes to a sibling that is renamed over
// it, so a failed step leaves the old file whole.
class ImageUtils {
 public:
  ImageUtils() = delete;

  // The folder, inside Caches, that holds the framework's photos and panoramas.
  static constexpr std::string_view kFolderName = "com.quennet.vantelleSDK";

  // A file name standing for a file in the image folder, where an overload also takes a path.
  struct FileName {
    std::string name;  // one path component, e.g. "6F1C….jpg"
  };

  using PathCompletion = std::function<void(std::optional<std::string> path)>;
  using CompressCompletion = std::function<void(std::string path)>;
  using ExifCompletion = std::function<void(bool success, std::optional<std::string> path)>;

  // The image folder's path, the folder created when missing; none without a Caches folder.
  static std::optional<std::string> imageFolder();

  // The path of `fileName` in the image folder, which is created when missing; none when the name is
  // not a single plain file name (empty, ".", "..", or holding "/" or a NUL), as it would lead elsewhere.
  static std::optional<std::string> withDirectory(std::string_view fileName);

  // The sibling of `path` whose base name carries "_" and `suffix` ("a/IMG1.jpg", "comp" gives
  // "a/IMG1_comp.jpg"; a name without extension ends in "."); `path` itself for an empty suffix or path.
  static std::string copyWithSuffix(std::string_view path, std::string_view suffix);

  // Removes the file at `path`: true when it is gone or was never there, false for an empty path or a
  // failed removal.
  static bool deleteFile(const std::string& path);

  // Moves the file at `from` onto `to`, replacing a file there in one step: true on success or when
  // both are the same text; false for an empty path, a missing source or a failed move.
  static bool move(const std::string& from, const std::string& to);

  // Writes `image` as a JPEG of full quality to `path`; completes with the path, or none on failure.
  static void save(cv::Mat image, std::string path, PathCompletion completion);

  // Writes `image` as a JPEG of `quality` (clamped to 0 to 100) to `path`; completes with the path, or
  // none on failure.
  static void saveImageWithCompressionQuality(cv::Mat image, std::string path, std::int64_t quality,
                                              PathCompletion completion);

  // As above with the automatic quality: 60 when the longer side is above 1920 pixels, else 70.
  static void saveImageWithCompressionQuality(cv::Mat image, std::string path, PathCompletion completion);

  // As the first form, for a file in the image folder; none for a name withDirectory refuses.
  static void saveImageWithCompressionQuality(cv::Mat image, FileName file, std::int64_t quality,
                                              PathCompletion completion);

  // Recompresses the JPEG file at `path` at `quality` (0 to 99, or 100 for automatic) into its "_comp"
  // sibling, which with `replace` then takes the file's place. Completes with the compressed file's
  // path, or with `path` itself when replacing or when the file stays untouched: at once, on this
  // thread, for a quality outside 0 to 100, an empty path or a file that is not an image; on the main
  // queue otherwise.
  static void compress(std::string path, std::int64_t quality, bool replace, CompressCompletion completion);

  // Saves `image` as `fileName` in the image folder, then recompresses it in place at `quality`;
  // completes on the main queue with its path, or "" when it could not be saved.
  static void compress(cv::Mat image, std::string fileName, std::int64_t quality, CompressCompletion completion);

  // For the framework: rewrites the JPEG at `path` with the EXIF user comment "<local time>,
  // zoomRatio: <Constants::zoomRatio()>"; completes with true and the path, or false and none.
  static void setZoomRatio2Exif(std::string path, ExifCompletion completion);

  // For the framework: rewrites the JPEG at `path` with the user comment "<fix time>, Provider: <p>,
  // Accuracy: <a>m" followed by what the earlier comment held after its first ","; with a real fix,
  // the GPS block of the fix replaces any earlier one. Completes as setZoomRatio2Exif.
  static void setLocation2Exif(std::string path, LocationInfo locationInfo, ExifCompletion completion);

  // A copy of `image` with `text` in white 15-pixel type, wrapped to the width less 20 pixels, on a
  // band of 30 % black across the top; none for an empty image or when no font can be loaded.
  static std::optional<cv::Mat> addWatermark(const cv::Mat& image, std::string_view text);

  // One piece of a watermark line from the first entry of `data`: its "label", the separator's "item"
  // and its "value" when its value is an object of texts with a "label", its "value" alone when
  // without; nothing for any other entry. Unless `isLast`, the separator's "items" (default two
  // spaces) follows.
  static std::string watermarkFormatter(const std::map<std::string, std::string>& separator,
                                        const nlohmann::json& data, bool isLast);
};

}  // namespace vantelle
