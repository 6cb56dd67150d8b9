#include "photo/cpp/ImsFrame.h"

#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "photo/cpp/JWB/CvSift.h"

namespace IMS {
namespace {

// Registration runs on frames at most this wide.
constexpr int kSmallWidth = 180;
// A homography needs four point pairs.
constexpr size_t kMinFollowedCorners = 4;

}  // namespace

ImsFrame::ImsFrame(const cv::Mat& frame, int index, std::string name)
    : m_full_img(frame.clone()), m_index(index), m_name(std::move(name)), m_homo(cv::Mat::eye(3, 3, CV_32F)) {
  cv::Mat small;
  if (frame.cols <= kSmallWidth) {
    small = frame;
  } else {
    const double f = static_cast<float>(kSmallWidth) / static_cast<float>(frame.cols);
    cv::resize(frame, small, cv::Size(), f, f, cv::INTER_LINEAR_EXACT);
  }
  // The working frame holds red, green, blue; the engine has always weighted its first byte as blue.
  cv::cvtColor(small, m_gray, cv::COLOR_BGR2GRAY);
  cv::goodFeaturesToTrack(m_gray, m_corners, 350, 0.05, 3, cv::noArray(), 3, false, 0.04);
}

bool ImsFrame::map(const ImsFrame& prev, bool strict) {
  if (m_corners.size() <= prev.m_corners.size() / 4) return false;

  std::vector<cv::Point2f> next_pts;
  std::vector<unsigned char> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(m_gray, prev.m_gray, m_corners, next_pts, status, err, cv::Size(10, 10), 3,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
  std::vector<cv::Point2f> prev_pts;
  std::vector<cv::Point2f> cur_pts;
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0) continue;
    prev_pts.push_back(next_pts[i]);
    cur_pts.push_back(m_corners[i]);
  }
  if (cur_pts.size() < kMinFollowedCorners) return false;

  cv::Mat this_from_prev;
  cv::findHomography(prev_pts, cur_pts, cv::LMEDS, 3, cv::noArray(), 2000, 0.9999).convertTo(this_from_prev, CV_32F);
  if (!isFeasible(this_from_prev, true)) {
    if (strict) return false;
    cv::Mat mask;
    this_from_prev = JWB::CvSift::getInstance()->project(prev.m_gray, m_gray, true, mask, nullptr, nullptr);
    if (!isFeasible(this_from_prev, false)) return false;
  }
  m_homo = this_from_prev * prev.m_homo;
  return true;
}

bool ImsFrame::isFeasible(const cv::Mat& H, bool strict) {
  if (H.empty()) return false;
  const float lo = strict ? 0.85f : 0.7f;
  const float hi = strict ? 1.15f : 1.3f;
  const float shear = strict ? 0.15f : 0.3f;
  // Written as ranges, so a NaN anywhere among the three fails.
  const auto within = [](float v, float a, float b) { return v >= a && v <= b; };
  return within(H.at<float>(0, 0), lo, hi) && within(H.at<float>(1, 1), lo, hi) &&
         within(H.at<float>(0, 1), -shear, shear);
}

float ImsFrame::offset() const {
  const double tx = m_homo.at<float>(0, 2);
  const double ty = m_homo.at<float>(1, 2);
  return static_cast<float>(std::sqrt(tx * tx + ty * ty));
}

void ImsFrame::setHomo(const cv::Mat& H) { H.convertTo(m_homo, CV_32F); }

}  // namespace IMS
