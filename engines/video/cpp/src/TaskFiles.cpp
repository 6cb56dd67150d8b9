#include "TaskFiles.h"

#include <cstdio>
#include <vector>

#include <opencv2/imgcodecs.hpp>

#include "MD5.h"
#include "Utils.h"

namespace Retail {
namespace {

bool encodeJpeg(const cv::Mat& bgr, int quality, std::vector<uchar>& bytes) {
  try {
    return cv::imencode(".jpg", bgr, bytes, {cv::IMWRITE_JPEG_QUALITY, quality}) && !bytes.empty();
  } catch (const cv::Exception&) {
    return false;
  }
}

}  // namespace

std::optional<std::string> saveShot(const std::string& taskDir, const cv::Mat& bgr, int jpegQuality) {
  std::vector<uchar> bytes;
  if (!encodeJpeg(bgr, jpegQuality, bytes)) {
    return std::nullopt;
  }
  std::string md5 = MD5::md5(bytes.data(), bytes.size());
  if (!Utils::saveBinaryToFile(taskDir + md5 + ".jpg", bytes.data(), bytes.size())) {
    return std::nullopt;
  }
  return md5;
}

bool saveTaskSummary(const std::string& taskDir, const std::string& infoJson, const cv::Mat& pano,
                     int jpegQuality) {
  std::vector<uchar> preview;
  if (!encodeJpeg(pano, jpegQuality, preview)) {
    return false;
  }
  const std::string infoPath = taskDir + "info.json";
  const std::string previewPath = taskDir + "preview.jpg";
  const std::string infoStaged = infoPath + ".tmp";
  const std::string previewStaged = previewPath + ".tmp";
  const bool staged = Utils::saveBinaryToFile(previewStaged, preview.data(), preview.size()) &&
                      Utils::saveBinaryToFile(infoStaged, infoJson.data(), infoJson.size());
  if (staged && std::rename(previewStaged.c_str(), previewPath.c_str()) == 0 &&
      std::rename(infoStaged.c_str(), infoPath.c_str()) == 0) {
    return true;
  }
  std::remove(previewStaged.c_str());
  std::remove(infoStaged.c_str());
  return false;
}

}  // namespace Retail
