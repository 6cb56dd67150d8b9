#pragma once

#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>
#include <opencv2/features2d.hpp>

namespace ImageQuality {

// Estimates the similarity transform (scale, rotation, shift) from later photos back onto a
// reference photo of the same size, from ORB features and a robust partial-affine fit.
// Photos are RGBA (CV_8UC4), 1080 wide and 1920 high. One caller at a time.
class Stitcher {
 public:
  static constexpr int kPhotoWidth = 1080;
  static constexpr int kPhotoHeight = 1920;
  static constexpr int kWorkingWidth = 270;
  static constexpr int kWorkingHeight = 480;

  Stitcher();

  // Drops the reference, then makes `rgba` the new one; another size or type gives an error text and
  // leaves no reference.
  std::string start(const cv::Mat& rgba);
  // Replaces `out` with scale, angle in degrees, shift x and y (fractions of the working size),
  // then per inlier pair new x, new y, reference x, reference y (fractions); `out` stays empty
  // without a reference or a confident fit.
  std::string stitch(const cv::Mat& rgba, std::vector<float>& out);

 private:
  // Drops the fourth channel and scales the photo down into workingImage.
  void preprocess(const cv::Mat& rgba);

  cv::Mat photoImage;                                  // the photo as RGB, reused
  cv::Mat workingImage;                                // the photo at working size, reused
  cv::Ptr<cv::ORB> detector;                           // keypoints and descriptors
  cv::BFMatcher matcher{cv::NORM_HAMMING, false};      // two nearest reference descriptors
  std::vector<cv::Mat> referenceImages;                // the reference's working image
  std::vector<std::vector<cv::KeyPoint>> referenceKeypoints;  // its keypoints
  std::vector<cv::Mat> referenceDescriptors;           // its descriptors
};

}  // namespace ImageQuality
