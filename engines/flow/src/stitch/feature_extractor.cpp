#include "flow/src/stitch/feature_extractor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <unordered_map>

#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

namespace lindqor {
namespace {

// A keyframe file that cannot be written is not an error of the run: the
// keyframe is still registered from memory.
void writeJpeg(const std::string& path, const cv::Mat& image, const std::vector<int>& params) {
  try {
    cv::imwrite(path, image, params);
  } catch (const cv::Exception&) {
  }
}

}  // namespace

cv::Mat FeatureExtractor::preProcessImage(cv::Mat& image, const std::string& path,
                                          const std::string& compressedPath, bool rotate90) const {
  if (image.empty()) return cv::Mat();
  if (rotate90) {
    cv::Mat upright;
    cv::rotate(image, upright, cv::ROTATE_90_CLOCKWISE);
    image = upright;
  }
  if (!path.empty()) writeJpeg(path, image, {});
  if (!compressedPath.empty()) {
    const cv::Size reduced(static_cast<int>(image.cols * 0.1), static_cast<int>(image.rows * 0.1));
    if (!reduced.empty()) {
      cv::Mat small;
      cv::resize(image, small, reduced, 0.0, 0.0, cv::INTER_LINEAR);
      writeJpeg(compressedPath, small, {cv::IMWRITE_JPEG_QUALITY, 50});
    }
  }
  cv::Mat prepared;
  cv::resize(image, prepared, cv::Size(img_width, img_height), 0.0, 0.0, cv::INTER_LINEAR);
  if (use_gray) cv::cvtColor(prepared, prepared, cv::COLOR_BGR2GRAY);
  image.release();
  return prepared;
}

void FeatureExtractor::detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                        cv::Mat& descriptors) {
  static const cv::Ptr<cv::ORB> detector =
      cv::ORB::create(500, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
  detector->detectAndCompute(image, cv::noArray(), keypoints, descriptors);
}

void FeatureExtractor::drawKeypoints(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypoints,
                                     cv::Mat& out) {
  cv::drawKeypoints(image, keypoints, out, cv::Scalar::all(-1), cv::DrawMatchesFlags::DEFAULT);
}

void FeatureExtractor::setImgSize(int width, int height, bool gray) {
  img_width = width;
  img_height = height;
  use_gray = gray;
}

void FeatureExtractor::processImageInTiles(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                           cv::Mat& descriptors, int tileCount, int overlap,
                                           bool vertical) {
  keypoints.clear();
  descriptors.release();
  if (image.empty() || overlap < 0 || tileCount < 1) return;
  const int length = vertical ? image.rows : image.cols;
  const int tile = static_cast<int>((int64_t{length} + int64_t{overlap} * (tileCount - 1)) / tileCount);
  if (tile < 1) return;
  const int step = tile - overlap;
  for (int i = 0; i < tileCount; ++i) {
    const int64_t start = int64_t{i} * step;
    if (start >= length) break;
    const int extent = static_cast<int>(std::min<int64_t>(length - start, tile));
    const cv::Rect strip = vertical ? cv::Rect(0, static_cast<int>(start), image.cols, extent)
                                    : cv::Rect(static_cast<int>(start), 0, extent, image.rows);
    std::vector<cv::KeyPoint> found;
    cv::Mat rows;
    detectAndCompute(image(strip), found, rows);
    for (cv::KeyPoint& k : found) (vertical ? k.pt.y : k.pt.x) += static_cast<float>(start);
    keypoints.insert(keypoints.end(), found.begin(), found.end());
    if (descriptors.empty()) {
      descriptors = rows;
    } else if (!rows.empty()) {
      cv::vconcat(descriptors, rows, descriptors);
    }
  }
  removeDuplicateKeypoints(keypoints, descriptors, 5.0f);
}

void FeatureExtractor::removeDuplicateKeypoints(std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors,
                                                float radius) {
  if (keypoints.empty()) return;
  // A keypoint goes exactly when a kept one lies within the radius; kept ones are filed in a
  // grid of radius-sized cells, so each test looks at the 3 x 3 cells around the keypoint only.
  const float cell = std::max(radius, 1e-3f);
  const auto cellOf = [cell](const cv::Point2f& p) {
    return cv::Point2l(static_cast<int64_t>(std::floor(p.x / cell)), static_cast<int64_t>(std::floor(p.y / cell)));
  };
  const auto key = [](int64_t x, int64_t y) { return (x << 32) ^ (y & 0xffffffff); };
  std::unordered_map<int64_t, std::vector<size_t>> grid;
  std::vector<size_t> kept;
  for (size_t i = 0; i < keypoints.size(); ++i) {
    const cv::Point2f p = keypoints[i].pt;
    const cv::Point2l c = cellOf(p);
    bool duplicate = false;
    for (int64_t dy = -1; dy <= 1 && !duplicate; ++dy) {
      for (int64_t dx = -1; dx <= 1 && !duplicate; ++dx) {
        const auto found = grid.find(key(c.x + dx, c.y + dy));
        if (found == grid.end()) continue;
        for (const size_t k : found->second) {
          if (cv::norm(keypoints[k].pt - p) < radius) {
            duplicate = true;
            break;
          }
        }
      }
    }
    if (duplicate) continue;
    grid[key(c.x, c.y)].push_back(i);
    kept.push_back(i);
  }
  if (kept.size() == keypoints.size()) return;
  std::vector<cv::KeyPoint> kept_keypoints;
  kept_keypoints.reserve(kept.size());
  cv::Mat kept_rows;
  for (const size_t i : kept) {
    kept_keypoints.push_back(keypoints[i]);
    if (!descriptors.empty()) kept_rows.push_back(descriptors.row(static_cast<int>(i)));
  }
  keypoints = std::move(kept_keypoints);
  if (!descriptors.empty()) descriptors = kept_rows;
}

}  // namespace lindqor
