#include "photo/cpp/PanoFrame.h"

#include <opencv2/core.hpp>

#include "photo/cpp/NumberText.h"

namespace IMS {
namespace {

// `homography` as a 3x3 CV_32F copy; rejects anything that is not 3x3.
cv::Mat homographyCopy(const cv::Mat& homography) {
  CV_Assert(homography.rows == 3 && homography.cols == 3 && homography.channels() == 1);
  cv::Mat copy;
  homography.convertTo(copy, CV_32F);
  return copy;
}

}  // namespace

PanoFrame::PanoFrame(const cv::Mat& img, const cv::Mat& global, const cv::Mat& relative, const cv::Mat& mask,
                     int index, std::unique_ptr<int[]> pixelCor, int count, std::string name)
    : m_index(index),
      m_name(std::move(name)),
      m_pixel_cor(std::move(pixelCor)),
      m_pixel_cor_len(m_pixel_cor ? count : 0) {
  CV_Assert(img.empty() || img.type() == CV_8UC3);
  m_shot_img = img.clone();
  m_global_homo = homographyCopy(global);
  m_relative_homo = homographyCopy(relative);
  m_mask = mask.empty() ? cv::Mat::zeros(1, 1, CV_8UC1) : mask.clone();
  const float right = static_cast<float>(img.cols - 1);
  const float bottom = static_cast<float>(img.rows - 1);
  m_box_corners = {cv::Point2f(0, 0), cv::Point2f(right, 0), cv::Point2f(right, bottom), cv::Point2f(0, bottom)};
}

void PanoFrame::calBoxPoints(const cv::Mat& M, std::vector<cv::Point2f>& out) const {
  cv::perspectiveTransform(std::vector<cv::Point2f>(m_box_corners.begin(), m_box_corners.end()), out, M);
}

void PanoFrame::calBoxIntPoints(const cv::Mat& M, std::vector<cv::Point>& out) const {
  std::vector<cv::Point2f> projected;
  calBoxPoints(M, projected);
  out.clear();
  for (const cv::Point2f& p : projected) out.emplace_back(static_cast<int>(p.x), static_cast<int>(p.y));
}

std::string PanoFrame::getRelativeHomoString() const {
  std::string text = "[";
  for (int i = 0; i < 9; ++i) {
    if (i > 0) text += ',';
    text += shortRealText(m_global_homo.at<float>(i / 3, i % 3));
  }
  text += ']';
  return text;
}

}  // namespace IMS
