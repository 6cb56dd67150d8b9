#pragma once

#include <optional>
#include <string>

#include <opencv2/core.hpp>

namespace Retail {

// Encodes a shot as JPEG and writes it into the task folder taskDir (ending in "/") under the MD5
// digest of its bytes; the digest, or none when it could not be encoded or written.
std::optional<std::string> saveShot(const std::string& taskDir, const cv::Mat& bgr, int jpegQuality);

// Replaces "info.json" (with infoJson) and "preview.jpg" (with the panorama as JPEG) in taskDir.
// Both are written beside their final names first and then renamed, so a failure leaves the old
// files whole; false on any failure.
bool saveTaskSummary(const std::string& taskDir, const std::string& infoJson, const cv::Mat& pano,
                     int jpegQuality);

}  // namespace Retail
