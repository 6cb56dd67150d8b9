#include "photo/cpp/ImsFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "photo/cpp/JWB/CvSift.h"
#include "photo/cpp/JWB/TransformFit.h"

namespace IMS {
namespace {

// Registration runs on frames at most this wide.
constexpr int kSmallWidth = 180;
// A homography needs four point pairs.
constexpr size_t kMinFollowedCorners = 4;
// What a live registration needs, of the corners followed by optical flow or of the keypoints a
// feature match could pair: a dozen inliers over a quarter of the view (or half the overlap, when
// that is less), the overlap pinned to 1.5 pixels (what matching scatters, 0.3 pixels, propagated
// through the fit), which keeps the hint box's corners within 3. Real shelves set the scatter
// cap: products at several depths scatter a fit's residuals by 0.4 to 0.7 pixels on the robot runs
// without making the fit less certain.
constexpr SupportRule kFlowSupport{kInlierPx, 12, 0.25, 0.3, 1.5, true};
// A frame tapped for a shot may rest on corners bunched in a few cells of the view, the rest of it
// blank or at other depths: the shot's own rule pins the overlap with the features as well, so the
// corners need neither cover nor pin it, only follow the chain (see mapForShot).
constexpr SupportRule kShotFrameSupport{kInlierPx, 12, 0.0, 0.3, std::numeric_limits<double>::infinity(), true};
constexpr SupportRule kFeatureSupport{kInlierPx, 12, 0.25, 0.3, 1.5, true};
// A corner is followed only when the flow back from where it went returns this close to it.
constexpr double kFlowReturnPx = 1.0;
// A registration agrees with the chain's prediction within this, plus half of the last step's
// stride for every frame since the chain's newest: a hand speeds up and slows down, the more the
// faster it moves. Measured at 4 frames a second on walks with a gait and on the real robot runs,
// a registration that follows the shelf strays 0.1 to 3 pixels from the prediction plus that.
constexpr double kPredictionTolerancePx = 4;
constexpr double kPredictionSlack = 0.5;
// A feature registration of a frame the flow lost agrees with the chain within this: a repeated
// facing lies a whole facing away, no less than 8 pixels at the registration frame's scale for
// shelves seen from 1.5 m.
constexpr double kFallbackAgreementPx = 8;

// this_from_last, from this_from_anchor and last_from_anchor, as 32-bit floats.
cv::Mat stepFrom(const cv::Mat& this_from_anchor, const cv::Mat& last_from_anchor) {
  cv::Mat step;
  cv::Mat(cv::Matx33d(cv::Mat_<double>(this_from_anchor)) * cv::Matx33d(cv::Mat_<double>(last_from_anchor)).inv())
      .convertTo(step, CV_32F);
  return step;
}

// How far `step` carries the centre of a `view`.
double stride(const cv::Mat& step, cv::Size2f view) {
  const cv::Point2d centre((view.width - 1) / 2, (view.height - 1) / 2);
  const cv::Vec3d moved = cv::Matx33d(cv::Mat_<double>(step)) * cv::Vec3d(centre.x, centre.y, 1);
  return cv::norm(cv::Point2d(moved[0] / moved[2], moved[1] / moved[2]) - centre);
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

PointPairs ImsFrame::follow(const ImsFrame& anchor, const cv::Matx33d& this_from_anchor_predicted) const {
  // The anchor as it should look now: the flow then only has to cover the change of motion, between
  // patches of the same shape. Corners predicted outside the anchor cannot be found in it.
  const cv::Matx33d anchor_from_this_predicted = this_from_anchor_predicted.inv();
  cv::Mat anchor_now;
  cv::warpPerspective(anchor.m_gray, anchor_now, cv::Mat(this_from_anchor_predicted), m_gray.size(), cv::INTER_LINEAR,
                      cv::BORDER_REPLICATE);
  std::vector<cv::Point2f> moved, back = m_corners;
  std::vector<unsigned char> status, back_status;
  std::vector<float> err;
  const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
  PointPairs pairs;
  if (m_corners.empty()) return pairs;
  cv::calcOpticalFlowPyrLK(m_gray, anchor_now, m_corners, moved, status, err, cv::Size(10, 10), 3, criteria, 0, 1e-4);
  // The corner's stability: the flow back from where it went must return to it. On a shelf with
  // depth, corners where a nearer edge slides over what lies behind have no one place in the anchor.
  cv::calcOpticalFlowPyrLK(anchor_now, m_gray, moved, back, back_status, err, cv::Size(10, 10), 3, criteria,
                           cv::OPTFLOW_USE_INITIAL_FLOW, 1e-4);
  std::vector<cv::Point2f> predicted, in_anchor;
  cv::perspectiveTransform(m_corners, predicted, cv::Mat(anchor_from_this_predicted));
  cv::perspectiveTransform(moved, in_anchor, cv::Mat(anchor_from_this_predicted));
  const cv::Rect2f inside(0, 0, static_cast<float>(m_gray.cols - 1), static_cast<float>(m_gray.rows - 1));
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0 || back_status[i] == 0 || !inside.contains(predicted[i])) continue;
    if (!(cv::norm(back[i] - m_corners[i]) <= kFlowReturnPx)) continue;
    pairs.src.push_back(in_anchor[i]);
    pairs.dst.push_back(m_corners[i]);
  }
  return pairs;
}

ImsFrame::ChainMotion ImsFrame::chainMotion(const ImsFrame& anchor, const ImsFrame& prev, int missed) const {
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));
  ChainMotion motion;
  motion.last_from_anchor = cv::Matx33d(prev.m_homo);
  for (int i = 0; i < missed; ++i) motion.last_from_anchor = cv::Matx33d(prev.m_step) * motion.last_from_anchor;
  motion.this_from_anchor = cv::Matx33d(prev.m_step) * motion.last_from_anchor;
  // The anchor itself has no motion to go on: what it predicts (that the view stays) confirms nothing.
  const double tolerance = kPredictionTolerancePx + kPredictionSlack * (missed + 1) * stride(prev.m_step, view);
  if (&prev != &anchor) motion.prediction = {cv::Mat(motion.this_from_anchor), tolerance};
  return motion;
}

bool ImsFrame::map(const ImsFrame& anchor, const ImsFrame& prev, bool strict, int missed) {
  if (m_corners.size() <= prev.m_corners.size() / 4) return false;
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));
  const ChainMotion motion = chainMotion(anchor, prev, missed);
  const cv::Mat last_from_anchor(motion.last_from_anchor);

  // The corners are followed into the anchor from where the motion so far puts them; when that
  // fails, from where the last frame was (a step the hand did not repeat).
  if (registerByFlow(anchor, motion.this_from_anchor, last_from_anchor, motion.prediction, kFlowSupport, false)) return true;
  if (&prev != &anchor &&
      registerByFlow(anchor, motion.last_from_anchor, last_from_anchor, motion.prediction, kFlowSupport, false))
    return true;
  if (strict) return false;

  JWB::CvSift& sift = *JWB::CvSift::getInstance();
  cv::Mat mask;
  cv::Mat this_from_anchor = sift.project(anchor.m_gray, m_gray, true, mask, nullptr, nullptr);
  if (this_from_anchor.empty() || !plausibleMotion(this_from_anchor, view, false) ||
      !supports(this_from_anchor, sift.matchedSrc(), sift.matchedDst(), kFeatureSupport, view))
    return false;
  PointPairs pairs = inlierPairs(this_from_anchor, sift.matchedSrc(), sift.matchedDst(), kFeatureSupport.inlier_px);
  // With a chain behind it the fit must land where the view was heading: features match a repeated
  // product as readily as the one in view, and nothing else here tells them apart.
  if (&prev != &anchor &&
      !(medianDistance(this_from_anchor, cv::Mat(motion.this_from_anchor), pairs.src) <= kFallbackAgreementPx))
    return false;
  // Features may settle on another depth of the shelf than the flow did: the view keeps the pace
  // it had rather than take the jump between the two as its next step.
  m_homo = this_from_anchor;
  m_pairs = std::move(pairs);
  m_step = prev.m_step.clone();
  return true;
}

bool ImsFrame::mapForShot(const ImsFrame& anchor, const ImsFrame& prev, int missed) {
  if (&prev == &anchor || m_corners.size() <= prev.m_corners.size() / 4) return false;
  const ChainMotion motion = chainMotion(anchor, prev, missed);
  const cv::Mat last_from_anchor(motion.last_from_anchor);
  return registerByFlow(anchor, motion.this_from_anchor, last_from_anchor, motion.prediction, kShotFrameSupport, true) ||
         registerByFlow(anchor, motion.last_from_anchor, last_from_anchor, motion.prediction, kShotFrameSupport, true);
}

bool ImsFrame::registerByFlow(const ImsFrame& anchor, const cv::Matx33d& this_from_anchor_predicted,
                              const cv::Mat& last_from_anchor, const Prediction& prediction,
                              const SupportRule& rule, bool must_follow) {
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));
  const PointPairs followed = follow(anchor, this_from_anchor_predicted);
  if (followed.src.size() < kMinFollowedCorners) return false;
  // RANSAC with a tight tolerance, so that a passer-by moving a little apart from the shelf is not
  // averaged in, then a least-squares fit to the pairs it keeps.
  cv::Mat this_from_anchor;
  cv::findHomography(followed.src, followed.dst, cv::RANSAC, kInlierPx, cv::noArray(), kRansacIterations, 0.9999)
      .convertTo(this_from_anchor, CV_32F);
  if (this_from_anchor.empty()) return false;
  this_from_anchor = JWB::refitWithin(this_from_anchor, followed.src, followed.dst, rule.inlier_px, 2);
  PointPairs pairs = inlierPairs(this_from_anchor, followed.src, followed.dst, rule.inlier_px);
  if (pairs.src.empty()) return false;
  // The step from where the last frame was must pass the strict test where the pairs lie, the
  // motion from the anchor the loose one.
  std::vector<cv::Point2f> in_last;
  cv::perspectiveTransform(pairs.src, in_last, last_from_anchor);
  if (!plausibleMotion(stepFrom(this_from_anchor, last_from_anchor), view, true, in_last) ||
      !plausibleMotion(this_from_anchor, view, false) ||
      !supports(this_from_anchor, followed.src, followed.dst, rule, view, prediction))
    return false;
  // Corners that do not pin the view by themselves are trusted only where the chain was heading.
  if (must_follow &&
      !(medianDistance(this_from_anchor, prediction.dst_from_src, pairs.src) <= prediction.tolerance_px))
    return false;
  m_homo = this_from_anchor;
  m_step = stepFrom(this_from_anchor, last_from_anchor);
  m_pairs = std::move(pairs);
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

float ImsFrame::offset() const {
  const double tx = m_homo.at<float>(0, 2);
  const double ty = m_homo.at<float>(1, 2);
  return static_cast<float>(std::sqrt(tx * tx + ty * ty));
}

void ImsFrame::setHomo(const cv::Mat& H) { H.convertTo(m_homo, CV_32F); }

}  // namespace IMS
