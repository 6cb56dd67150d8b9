#pragma once

#include <memory>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace cvml {
class XFeature;
}

namespace lindqor {

// Prepares keyframe images and finds keypoints with descriptors in them. The
// base finds ORB features; subclasses bring their own detector.
class FeatureExtractor {
 public:
  int img_width = 240;       // width of the prepared image
  int img_height = 360;      // height of the prepared image
  bool use_gray = false;     // prepared image converted to one grey channel
  std::string name = "Base"; // detector name, set by the stitcher

  virtual ~FeatureExtractor() = default;

  // Turns `image` (full-resolution BGR, released on return) upright when
  // `rotate90`, writes it as a JPEG to `path` and a tenth-size JPEG of quality
  // 50 to `compressedPath` (an empty path writes nothing; a failed write is
  // ignored) and returns it scaled to img_width x img_height. Empty in, empty out.
  cv::Mat preProcessImage(cv::Mat& image, const std::string& path, const std::string& compressedPath,
                          bool rotate90) const;

  // Keypoints of a prepared image in its pixels; descriptor row k belongs to keypoint k.
  virtual void detectAndCompute(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                                cv::Mat& descriptors);
  // Draws `keypoints` on a copy of `image`, each in a random colour.
  virtual void drawKeypoints(const cv::Mat& image, const std::vector<cv::KeyPoint>& keypoints,
                             cv::Mat& out);
  // The keypoint network behind this extractor, held while the pointer lives; null when there
  // is none.
  virtual std::shared_ptr<cvml::XFeature> getXFeature() { return nullptr; }

  void setImgSize(int width, int height, bool gray);

  // Runs detectAndCompute on `tileCount` strips of `image` (across its rows when `vertical`,
  // else across its columns) that overlap by `overlap` pixels, so each call sees a bounded
  // image; keypoints come back in image pixels, duplicates within 5 px removed. Nothing is
  // found in an empty image, with a negative overlap or fewer than one tile.
  void processImageInTiles(const cv::Mat& image, std::vector<cv::KeyPoint>& keypoints,
                           cv::Mat& descriptors, int tileCount, int overlap, bool vertical);
  // Keeps, in list order, each keypoint (and its descriptor row, when there are descriptors)
  // that lies at least `radius` from every earlier kept one.
  static void removeDuplicateKeypoints(std::vector<cv::KeyPoint>& keypoints, cv::Mat& descriptors,
                                       float radius);
};

}  // namespace lindqor
