#include "homography_refinement.h"

#include <opencv2/imgcodecs.hpp>
#include <opencv2/video/tracking.hpp>

namespace lindqor {

int refineHomographyECC(const std::string& imagePath0, const std::string& imagePath1, cv::Mat& H) {
  constexpr double kMinCorrelation = 0.5;
  // An empty start would make the alignment begin from the identity instead.
  if (H.rows != 3 || H.cols != 3 || H.channels() != 1) return 0;
  const cv::Mat image0 = cv::imread(imagePath0, cv::IMREAD_GRAYSCALE);
  const cv::Mat image1 = cv::imread(imagePath1, cv::IMREAD_GRAYSCALE);
  if (image0.empty() || image1.empty()) return 0;
  try {
    cv::Mat image1_from_image0;
    H.convertTo(image1_from_image0, CV_32F);
    const cv::TermCriteria criteria(cv::TermCriteria::COUNT + cv::TermCriteria::EPS, 10, 0.001);
    const double correlation = cv::findTransformECC(image0, image1, image1_from_image0,
                                                    cv::MOTION_HOMOGRAPHY, criteria, cv::noArray());
    if (correlation > kMinCorrelation) H = image1_from_image0;
  } catch (const cv::Exception&) {
    // OpenCV raises when the alignment diverges, which is routine for unrelated images.
  }
  return 0;
}

}  // namespace lindqor
