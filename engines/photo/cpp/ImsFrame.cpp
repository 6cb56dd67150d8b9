#include "photo/cpp/ImsFrame.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "photo/cpp/JWB/CvSift.h"
#include "photo/cpp/RegistrationCheck.h"

namespace IMS {
namespace {

// Registration runs on frames at most this wide.
constexpr int kSmallWidth = 180;
// A homography needs four point pairs.
constexpr size_t kMinFollowedCorners = 4;
// What a live registration needs: of the corners followed by optical flow, or of the keypoints a
// feature match could pair, enough inliers; and the hint box's corners, which may be off by 3
// pixels, pinned to half of that.
constexpr SupportRule kFlowSupport{12, 0.5, 1.5};
constexpr SupportRule kFeatureSupport{12, 0.2, 1.5};

}  // namespace

ImsFrame::ImsFrame(const cv::Mat& frame, int index, std::string name)
    : m_full_img(frame.clone()),
      m_index(index),
      m_name(std::move(name)),
      m_homo(cv::Mat::eye(3, 3, CV_32F)),
      m_step(cv::Mat::eye(3, 3, CV_32F)) {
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

bool ImsFrame::map(const ImsFrame& anchor, const ImsFrame& prev, bool strict) {
  if (m_corners.size() <= prev.m_corners.size() / 4) return false;
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));

  // The anchor as it should look now if the view moves on as it did into prev: the flow then only has
  // to cover the change of motion, between patches of the same shape. Corners predicted outside the
  // anchor cannot be found in it.
  const cv::Matx33d this_from_anchor_predicted = cv::Matx33d(prev.m_step) * cv::Matx33d(prev.m_homo);
  const cv::Matx33d anchor_from_this_predicted = this_from_anchor_predicted.inv();
  cv::Mat anchor_now;
  cv::warpPerspective(anchor.m_gray, anchor_now, cv::Mat(this_from_anchor_predicted), m_gray.size(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
  std::vector<cv::Point2f> moved;
  std::vector<unsigned char> status;
  std::vector<float> err;
  cv::calcOpticalFlowPyrLK(m_gray, anchor_now, m_corners, moved, status, err, cv::Size(10, 10), 3,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
  std::vector<cv::Point2f> predicted, in_anchor;
  cv::perspectiveTransform(m_corners, predicted, cv::Mat(anchor_from_this_predicted));
  if (!moved.empty()) cv::perspectiveTransform(moved, in_anchor, cv::Mat(anchor_from_this_predicted));
  const cv::Rect2f inside(0, 0, view.width - 1, view.height - 1);
  std::vector<cv::Point2f> found, cur;
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0 || !inside.contains(predicted[i])) continue;
    found.push_back(in_anchor[i]);
    cur.push_back(m_corners[i]);
  }
  if (cur.size() < kMinFollowedCorners) return false;

  // RANSAC with a tight tolerance: a passer-by moving a little apart from the shelf is not averaged
  // in. The step from prev must pass the strict test, the motion from the anchor the loose one.
  cv::Mat this_from_anchor;
  cv::findHomography(found, cur, cv::RANSAC, kInlierPx, cv::noArray(), kRansacIterations, 0.9999)
      .convertTo(this_from_anchor, CV_32F);
  if (!this_from_anchor.empty() && plausibleMotion(this_from_anchor * prev.m_homo.inv(), view, true) &&
      plausibleMotion(this_from_anchor, view, false) &&
      supports(this_from_anchor, found, cur, static_cast<int>(found.size()), kFlowSupport, view)) {
    setRegistration(this_from_anchor, prev);
    return true;
  }
  if (strict) return false;

  JWB::CvSift& sift = *JWB::CvSift::getInstance();
  cv::Mat mask;
  this_from_anchor = sift.project(anchor.m_gray, m_gray, true, mask, nullptr, nullptr);
  if (this_from_anchor.empty()) return false;
  std::vector<cv::Point2f> keypoints;
  cv::KeyPoint::convert(sift.srcKeypoints(), keypoints);
  if (!plausibleMotion(this_from_anchor, view, false) ||
      !supports(this_from_anchor, sift.matchedSrc(), sift.matchedDst(), countInView(this_from_anchor, keypoints, view),
                kFeatureSupport, view))
    return false;
  setRegistration(this_from_anchor, prev);
  return true;
}

bool ImsFrame::isFeasible(const cv::Mat& H, bool strict) {
  if (H.empty()) return false;
  const auto [lo, hi, shear] = strict ? kStrictBounds : kLooseBounds;
  // Written as ranges, so a NaN anywhere among the three fails; compared as floats, as stored.
  const auto within = [](float v, double a, double b) { return v >= static_cast<float>(a) && v <= static_cast<float>(b); };
  return within(H.at<float>(0, 0), lo, hi) && within(H.at<float>(1, 1), lo, hi) &&
         within(H.at<float>(0, 1), -shear, shear);
}

void ImsFrame::setRegistration(const cv::Mat& this_from_anchor, const ImsFrame& prev) {
  m_homo = this_from_anchor;
  m_step = this_from_anchor * prev.m_homo.inv();
}

float ImsFrame::offset() const {
  const double tx = m_homo.at<float>(0, 2);
  const double ty = m_homo.at<float>(1, 2);
  return static_cast<float>(std::sqrt(tx * tx + ty * ty));
}

void ImsFrame::setHomo(const cv::Mat& H) { H.convertTo(m_homo, CV_32F); }

}  // namespace IMS
