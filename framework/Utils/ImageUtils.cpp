#include "Utils/ImageUtils.h"

#include <algorithm>
#include <filesystem>
#include <system_error>
#include <utility>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "Utils/Console.h"
#include "Utils/ImageFiles.h"
#include "Utils/NumberText.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"

namespace vantelle {
namespace fs = std::filesystem;

using image_files::inBackground;
using image_files::onMain;

namespace {

// The JPEG quality the automatic setting chooses for `image`.
std::int64_t automaticQuality(const cv::Mat& image) { return std::max(image.cols, image.rows) > 1920 ? 60 : 70; }

// Encodes `image` at `quality` and puts the bytes in place of `path`; false when any step fails.
bool writeJpeg(const cv::Mat& image, const std::string& path, std::int64_t quality) {
  if (image.empty() || path.empty()) return false;
  std::vector<std::uint8_t> bytes;
  const std::vector<int> parameters{cv::IMWRITE_JPEG_QUALITY, static_cast<int>(std::clamp<std::int64_t>(quality, 0, 100))};
  try {
    if (!cv::imencode(".jpg", image, bytes, parameters)) return false;
  } catch (const cv::Exception&) {
    return false;  // an image of a kind JPEG cannot hold
  }
  return !platform::replaceFile(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The quality line of a save with a quality; `quality` as given, clamped.
void printQualityLine(const cv::Mat& image, std::int64_t quality) {
  printLine("image height = " + integerText(image.rows) + ", width = " + integerText(image.cols) +
            ", quality = " + doubleText(static_cast<double>(std::clamp<std::int64_t>(quality, 0, 100)) / 100));
}

// writeJpeg with the lines of a save with a quality, on the background queue.
bool writeJpegWithQuality(const cv::Mat& image, const std::string& path, std::int64_t quality) {
  printLine("imageURL ==> " + path);
  if (!writeJpeg(image, path, quality)) return false;
  printLine("fullPath=" + path);
  return true;
}

}  // namespace

std::optional<std::string> ImageUtils::imageFolder() {
  const fs::path& caches = platform::Paths::shared().caches();
  if (caches.empty()) return std::nullopt;
  const fs::path folder = caches / kFolderName;
  std::error_code ignored;  // a folder that cannot be made shows when a file is written
  fs::create_directories(folder, ignored);
  return folder.string();
}

std::optional<std::string> ImageUtils::withDirectory(std::string_view fileName) {
  if (!image_files::isPlainFileName(fileName)) return std::nullopt;
  const std::optional<std::string> folder = imageFolder();
  if (!folder) return std::nullopt;
  std::string path = (fs::path(*folder) / fileName).string();
  printLine("in withDirectory fullPath=" + path);
  return path;
}

std::string ImageUtils::copyWithSuffix(std::string_view path, std::string_view suffix) {
  if (suffix.empty() || path.empty()) return std::string(path);
  const std::size_t slash = path.rfind('/');
  const std::size_t nameStart = slash == std::string_view::npos ? 0 : slash + 1;
  const std::string_view name = path.substr(nameStart);
  const std::size_t dot = name.rfind('.');
  const std::string_view base = dot == std::string_view::npos ? name : name.substr(0, dot);
  const std::string_view extension = dot == std::string_view::npos ? std::string_view() : name.substr(dot + 1);
  std::string result(path.substr(0, nameStart));
  result.append(base).append("_").append(suffix).append(".").append(extension);
  return result;
}

bool ImageUtils::deleteFile(const std::string& path) {
  if (path.empty()) return false;
  std::error_code ec;
  if (fs::symlink_status(path, ec).type() == fs::file_type::not_found) return true;
  if (fs::remove(path, ec) && !ec) return true;
  printLine("Error deleting image at " + path + ": " + ec.message());
  return false;
}

bool ImageUtils::move(const std::string& from, const std::string& to) {
  if (from.empty() || to.empty()) return false;
  if (from == to) return true;
  std::error_code ec;
  if (fs::symlink_status(from, ec).type() == fs::file_type::not_found) {
    printLine("Move failed: source does not exist at " + from);
    return false;
  }
  if (const auto error = image_files::renameOver(from, to)) {
    printLine("Error moving image from " + from + " to " + to + ": " + error.message());
    return false;
  }
  return true;
}

void ImageUtils::save(cv::Mat image, std::string path, PathCompletion completion) {
  inBackground([image = std::move(image), path = std::move(path), completion = std::move(completion)] {
    std::optional<std::string> written;
    if (writeJpeg(image, path, 100)) written = path;
    onMain([completion, written] {
      if (written) printLine("fullPath=" + *written);
      completion(written);
    });
  });
}

void ImageUtils::saveImageWithCompressionQuality(cv::Mat image, std::string path, std::int64_t quality,
                                                 PathCompletion completion) {
  printQualityLine(image, quality);
  inBackground([image = std::move(image), path = std::move(path), quality, completion = std::move(completion)] {
    std::optional<std::string> written;
    if (writeJpegWithQuality(image, path, quality)) written = path;
    onMain([completion, written] { completion(written); });
  });
}

void ImageUtils::saveImageWithCompressionQuality(cv::Mat image, std::string path, PathCompletion completion) {
  const std::int64_t quality = automaticQuality(image);
  saveImageWithCompressionQuality(std::move(image), path, quality,
                                  [path, completion = std::move(completion)](std::optional<std::string> written) {
                                    if (!written) printLine("failed in save with compression for " + path);
                                    completion(std::move(written));
                                  });
}

void ImageUtils::saveImageWithCompressionQuality(cv::Mat image, FileName file, std::int64_t quality,
                                                 PathCompletion completion) {
  printLine("trying to compress in saveImageWithCompressionQuality for " + file.name + " ...");
  auto path = withDirectory(file.name);
  if (!path) return onMain([completion = std::move(completion)] { completion(std::nullopt); });
  saveImageWithCompressionQuality(std::move(image), std::move(*path), quality, std::move(completion));
}

void ImageUtils::compress(std::string path, std::int64_t quality, bool replace, CompressCompletion completion) {
  // Only the file's signature is read here; decoding waits for the background queue.
  if (quality < 0 || quality > 100 || path.empty()) return completion(path);
  printLine("trying to compress for " + path + " ...");
  std::error_code ec;
  if (!fs::is_regular_file(path, ec) || !cv::haveImageReader(path)) return completion(path);
  inBackground([path = std::move(path), quality, replace, completion = std::move(completion)] {
    std::string result = path;
    const cv::Mat image = cv::imread(path, cv::IMREAD_COLOR);
    const std::string target = copyWithSuffix(path, "comp");
    const std::int64_t chosen = quality == 100 ? automaticQuality(image) : quality;
    if (!image.empty()) printQualityLine(image, chosen);
    if (!image.empty() && writeJpegWithQuality(image, target, chosen)) {
      if (!replace) {
        result = target;
      } else if (image_files::renameOver(target, path)) {
        std::error_code ignored;  // the photo keeps its old content rather than being lost
        fs::remove(target, ignored);
      }
    } else if (quality == 100 && !image.empty()) {
      printLine("failed in save with compression for " + target);
    }
    onMain([completion, result] { completion(result); });
  });
}

void ImageUtils::compress(cv::Mat image, std::string fileName, std::int64_t quality, CompressCompletion completion) {
  printLine("trying to compress for " + fileName + " ...");
  auto path = withDirectory(fileName);
  if (!path) return onMain([completion = std::move(completion)] { completion(""); });
  save(std::move(image), std::move(*path),
       [quality, completion = std::move(completion)](std::optional<std::string> saved) {
         if (!saved) return completion("");
         compress(std::move(*saved), quality, true, completion);
       });
}

}  // namespace vantelle
