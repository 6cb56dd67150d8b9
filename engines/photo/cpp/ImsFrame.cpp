#include "photo/cpp/ImsFrame.h"

#include <algorithm>
#include <cmath>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "photo/cpp/JWB/CvSift.h"
#include "photo/cpp/JWB/TransformFit.h"
#include "photo/cpp/RegistrationCheck.h"
#include <cstdio>
#include <cstdlib>
#define DBG(...) do { if (std::getenv("PHOTO_DEBUG")) std::fprintf(stderr, __VA_ARGS__); } while (0)

namespace IMS {
namespace {

// Registration runs on frames at most this wide.
constexpr int kSmallWidth = 180;
// A homography needs four point pairs.
constexpr size_t kMinFollowedCorners = 4;
// What a live registration needs: of the corners followed by optical flow, or of the keypoints a
// feature match could pair, enough inliers; and the hint box's corners, which may be off by 3
// pixels, pinned to half of that.
constexpr SupportRule kFlowSupport{1.5, 12, 0.25, 0.3, 1.5, true};
constexpr SupportRule kFeatureSupport{1.5, 12, 0.25, 0.3, 1.5, true};
constexpr double kPredictionTolerancePx = 4;
constexpr double kFlowReturnPx = 1.0;
constexpr double kFallbackAgreementPx = 8;
constexpr double kContinuedShare = 0.8;

// this_from_last, from this_from_anchor and last_from_anchor, as 32-bit floats.
cv::Mat stepFrom(const cv::Mat& this_from_anchor, const cv::Mat& last_from_anchor) {
  cv::Mat step;
  cv::Mat(cv::Matx33d(cv::Mat_<double>(this_from_anchor)) * cv::Matx33d(cv::Mat_<double>(last_from_anchor)).inv())
      .convertTo(step, CV_32F);
  return step;
}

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

bool ImsFrame::map(const ImsFrame& anchor, const ImsFrame& prev, bool strict, int missed) {
  if (m_corners.size() <= prev.m_corners.size() / 4) return false;
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));

  // The anchor as it should look now if the view moves on as it did into prev, once for every frame
  // since prev: the flow then only has to cover the change of motion, between patches of the same
  // shape. Corners predicted outside the anchor cannot be found in it.
  cv::Matx33d last_from_anchor_predicted(prev.m_homo);
  for (int i = 0; i < missed; ++i) last_from_anchor_predicted = cv::Matx33d(prev.m_step) * last_from_anchor_predicted;
  const cv::Mat last_from_anchor(last_from_anchor_predicted);
  const cv::Matx33d this_from_anchor_predicted = cv::Matx33d(prev.m_step) * last_from_anchor_predicted;
  const cv::Matx33d anchor_from_this_predicted = this_from_anchor_predicted.inv();
  cv::Mat anchor_now;
  cv::warpPerspective(anchor.m_gray, anchor_now, cv::Mat(this_from_anchor_predicted), m_gray.size(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
  std::vector<cv::Point2f> moved, back;
  std::vector<unsigned char> status, back_status;
  std::vector<float> err;
  const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
  cv::calcOpticalFlowPyrLK(m_gray, anchor_now, m_corners, moved, status, err, cv::Size(10, 10), 3, criteria, 0, 1e-4);
  // A corner is followed only when the flow finds its way back to it: on a shelf with depth, corners
  // where a nearer edge slides over what lies behind have no one place in the anchor.
  back = m_corners;
  if (!moved.empty())
    cv::calcOpticalFlowPyrLK(anchor_now, m_gray, moved, back, back_status, err, cv::Size(10, 10), 3, criteria,
                             cv::OPTFLOW_USE_INITIAL_FLOW, 1e-4);
  std::vector<cv::Point2f> predicted, in_anchor;
  cv::perspectiveTransform(m_corners, predicted, cv::Mat(anchor_from_this_predicted));
  if (!moved.empty()) cv::perspectiveTransform(moved, in_anchor, cv::Mat(anchor_from_this_predicted));
  const cv::Rect2f inside(0, 0, view.width - 1, view.height - 1);
  std::vector<cv::Point2f> found, cur;
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0 || back_status[i] == 0 || !inside.contains(predicted[i])) continue;
    if (!(cv::norm(back[i] - m_corners[i]) <= kFlowReturnPx)) continue;
    found.push_back(in_anchor[i]);
    cur.push_back(m_corners[i]);
  }
  DBG(" map %d on %d: corners %zu followed %zu strict %d\n", m_index, anchor.m_index, m_corners.size(), cur.size(), (int)strict);
  if (cur.size() < kMinFollowedCorners) return false;

  // RANSAC with a tight tolerance: a passer-by moving a little apart from the shelf is not averaged
  // in. The step from prev must pass the strict test, the motion from the anchor the loose one.
  cv::Mat this_from_anchor;
  cv::findHomography(found, cur, cv::RANSAC, kInlierPx, cv::noArray(), kRansacIterations, 0.9999)
      .convertTo(this_from_anchor, CV_32F);
  if (!this_from_anchor.empty()) this_from_anchor = JWB::refitWithin(this_from_anchor, found, cur, kFlowSupport.inlier_px, 2);
  // On a shelf with depth several planes fit the corners about as well, and a fresh fit may jump
  // between them from frame to frame, moving the hint box by a fifth of the view. The plane the
  // chain is on is kept while it is about as well supported as the best.
  if (!this_from_anchor.empty() && &prev != &anchor) {
    cv::Mat continued;
    JWB::refitWithin(cv::Mat(this_from_anchor_predicted), found, cur, kFlowSupport.inlier_px, 2).convertTo(continued, CV_32F);
    const size_t best = inlierPairs(this_from_anchor, found, cur, kFlowSupport.inlier_px).src.size();
    const size_t kept = inlierPairs(continued, found, cur, kFlowSupport.inlier_px).src.size();
    DBG("  continued plane: %zu vs best %zu\n", kept, best);
    if (static_cast<double>(kept) >= kContinuedShare * static_cast<double>(best)) this_from_anchor = continued;
  }
  if (!this_from_anchor.empty()) { cv::Matx33d a, b; this_from_anchor.convertTo(cv::Mat(3,3,CV_64F,a.val), CV_64F); stepFrom(this_from_anchor, last_from_anchor).convertTo(cv::Mat(3,3,CV_64F,b.val), CV_64F); DBG("  fit [%.3f %.3f %.1f; %.3f %.3f %.1f; %.5f %.5f]  step [%.3f %.3f %.1f; %.3f %.3f %.1f; %.5f %.5f] inl %d\n", a(0,0),a(0,1),a(0,2),a(1,0),a(1,1),a(1,2),a(2,0),a(2,1), b(0,0),b(0,1),b(0,2),b(1,0),b(1,1),b(1,2),b(2,0),b(2,1), (int)inlierPairs(this_from_anchor, found, cur).src.size()); }
  if (!this_from_anchor.empty()) DBG("  flow fit: step plausible %d anchor plausible %d\n", -1, (int)plausibleMotion(this_from_anchor, view, false));
  // The anchor itself has no motion to go on: what it predicts (that the view stays) confirms nothing.
  const Prediction prediction =
      &prev == &anchor ? Prediction{} : Prediction{cv::Mat(this_from_anchor_predicted), kPredictionTolerancePx};
  std::vector<cv::Point2f> inliers_in_last;
  if (!this_from_anchor.empty()) cv::perspectiveTransform(inlierPairs(this_from_anchor, found, cur).src, inliers_in_last, last_from_anchor);
  if (!this_from_anchor.empty() && !inliers_in_last.empty() && plausibleMotion(stepFrom(this_from_anchor, last_from_anchor), view, true, inliers_in_last) &&
      plausibleMotion(this_from_anchor, view, false) &&
      supports(this_from_anchor, found, cur, kFlowSupport, view, prediction)) {
    setRegistration(this_from_anchor, last_from_anchor, inlierPairs(this_from_anchor, found, cur, kFlowSupport.inlier_px));
    return true;
  }
  if (strict) return false;

  DBG("  feature fallback\n");
  JWB::CvSift& sift = *JWB::CvSift::getInstance();
  cv::Mat mask;
  this_from_anchor = sift.project(anchor.m_gray, m_gray, true, mask, nullptr, nullptr);
  if (this_from_anchor.empty() || !plausibleMotion(this_from_anchor, view, false) ||
      !supports(this_from_anchor, sift.matchedSrc(), sift.matchedDst(), kFeatureSupport, view))
    return false;
  // With a chain behind it the fit must land where the view was heading: features match a repeated
  // product as readily as the one in view, and nothing else here tells them apart.
  if (&prev != &anchor) {
    const double off = medianDistance(this_from_anchor, cv::Mat(this_from_anchor_predicted),
                                      inlierPairs(this_from_anchor, sift.matchedSrc(), sift.matchedDst()).src);
    DBG("  fallback off prediction %.2f\n", off);
    if (!(off <= kFallbackAgreementPx)) return false;
  }
  setRegistration(this_from_anchor, last_from_anchor,
                  inlierPairs(this_from_anchor, sift.matchedSrc(), sift.matchedDst(), kFeatureSupport.inlier_px));
  return true;
}

bool ImsFrame::isFeasible(const cv::Mat& H, bool strict) {
  if (H.empty()) return false;
  const double lo = strict ? 0.85 : 0.7, hi = strict ? 1.15 : 1.3, shear = strict ? 0.15 : 0.3;
  // Written as ranges, so a NaN anywhere among the three fails; compared as floats, as stored.
  const auto within = [](float v, double a, double b) { return v >= static_cast<float>(a) && v <= static_cast<float>(b); };
  return within(H.at<float>(0, 0), lo, hi) && within(H.at<float>(1, 1), lo, hi) &&
         within(H.at<float>(0, 1), -shear, shear);
}

void ImsFrame::setRegistration(const cv::Mat& this_from_anchor, const cv::Mat& last_from_anchor, PointPairs pairs) {
  m_homo = this_from_anchor;
  m_pairs = std::move(pairs);
  m_step = stepFrom(this_from_anchor, last_from_anchor);
}

float ImsFrame::offset() const {
  const double tx = m_homo.at<float>(0, 2);
  const double ty = m_homo.at<float>(1, 2);
  return static_cast<float>(std::sqrt(tx * tx + ty * ty));
}

void ImsFrame::setHomo(const cv::Mat& H) { H.convertTo(m_homo, CV_32F); }

}  // namespace IMS
