#include "photo/cpp/ImsFrame.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include <opencv2/calib3d.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "photo/cpp/AnchorWarp.h"
#include "photo/cpp/HalfGray.h"
#include "photo/cpp/JWB/CvSift.h"
#include "photo/cpp/JWB/TransformFit.h"
#include "photo/cpp/StrongCorners.h"

namespace IMS {
namespace {

// Registration runs on frames at most this wide.
constexpr int kSmallWidth = 180;
// The corners a frame is followed by: the 350 strongest, each with a twentieth of the strongest
// one's measure or more and 3 pixels from every stronger one.
constexpr CornerRule kCornerRule{350, 0.05, 3};
// A homography needs four point pairs.
constexpr size_t kMinFollowedCorners = 4;
// What a live registration needs, of the corners followed by optical flow or of the keypoints a
// feature match could pair: a dozen inliers over a quarter of the view (or half the overlap, when
// that is less), the overlap pinned to 1.5 pixels (what matching scatters, 0.3 pixels, propagated
// through the fit), which keeps the hint box's corners within 3. Real shelves set the scatter
// cap: products at several depths scatter a fit's residuals by 0.4 to 0.7 pixels on the robot runs
// without making the fit less certain. A rival motion along the fit's own, by a quarter less or
// more, is another depth of the shelf: seen from 1.2 m, products 40 cm behind a shelf edge move a
// quarter less than the edge. Features have no such allowance: they match a repeated facing as
// readily as the one in view, and nothing else tells a facing along the shelf from a depth there.
constexpr double kDepthRivalShare = 0.25;
constexpr SupportRule kFlowSupport{kInlierPx, 12, 0.25, 0.3, 1.5, true, kDepthRivalShare};
// A frame tapped for a shot may rest on corners bunched in a few cells of the view, the rest of it
// blank or at other depths: the shot's own rule pins the overlap with the features as well, so the
// corners need neither cover nor pin it, only follow the chain (see mapForShot).
constexpr SupportRule kShotFrameSupport{kInlierPx, 12, 0.0, 0.3, std::numeric_limits<double>::infinity(), true,
                                        kDepthRivalShare};
constexpr SupportRule kFeatureSupport{kInlierPx, 12, 0.25, 0.3, 1.5, true};
// A registration carried to the anchor through the chain's newest frame rests on that frame's own
// registration, and each such step can pass its error on unseen: on a shelf in depth a chain of them
// settles between the depths and aligns none, each step agreeing with the last. The anchor itself
// must back it: of its corners followed into the anchor along it, at least as many lie on it as a
// live registration needs inliers. Walking past an empty bay in depth, such registrations keep 15 to
// 52 of those corners while they follow a depth; where a chain of them drifts, the anchor's corners
// leave it first (down to none) and the share of the view it aligns falls after them, to none.
constexpr size_t kMinAnchorBacking = static_cast<size_t>(kFlowSupport.min_inliers);
// The optical flow's window and pyramid levels, the same in both directions.
const cv::Size kFlowWindow(10, 10);
constexpr int kFlowLevels = 3;
// A corner is followed only when the flow back from where it went returns this close to it.
constexpr double kFlowReturnPx = 1.0;
// A registration agrees with the chain's prediction within this, plus half of the last step's
// stride for every frame since the chain's newest: a hand speeds up and slows down, the more the
// faster it moves. Measured at 4 frames a second on walks with a gait and on the real robot runs,
// a registration that follows the shelf strays 0.1 to 3 pixels from the prediction plus that.
constexpr double kPredictionTolerancePx = 4;
constexpr double kPredictionSlack = 0.5;
// On a shelf in depth the followed corners split between depths, each with its own motion. A
// runner-up motion that keeps to the depth the chain follows is taken for a fit that leaves it when
// it holds this share of the fit's corners or more: a depth with a sizeable part of the view.
constexpr double kRunnerUpShare = 0.3;
// On a shelf in depth a homography fitted to corners in part of the view bends its perspective to
// the depths among them and strays beyond the depth range elsewhere; an affine fit cannot bend so.
// The affine fit is taken when it explains the corners nearly as well: it has at least this share
// as many inliers as the homography, and its residuals at the homography's are at most
// kAffineResidualRatio times the homography's own. A view turned by hand has perspective the
// affine fit misses by far more. Once the chain carries perspective (its prediction moves the
// view's corners by more than kTurnedReachPx), the homography stays unless the affine fit is as
// good within kTurnedResidualRatio: a fit changing model from frame to frame breaks the chain's step.
constexpr double kAffineInlierShare = 0.95;
constexpr double kAffineResidualRatio = 2.0;
constexpr double kTurnedReachPx = 1.0;
constexpr double kTurnedResidualRatio = 1.05;
// A homography the affine fit explains as many corners of (kAffineInlierShare) may still part from
// it by far more beyond those corners than at them: perspective no corner of this frame shows,
// extrapolated from the depths in part of the view. Unless the chain's course bends the same way
// (the homography lies within the prediction's tolerance all over the overlap), the affine fit is
// taken when it keeps nearer that course. Walking along simulated shelves in depth, homographies
// that parted from the affine fit by 8 to 32 pixels in the overlap, and by at most a fifth of that
// at their inliers, strayed up to 30 pixels beyond the depth range where the affine fit stayed
// within it; those of the real robot runs that part so (12 to 20 pixels) follow the chain's course
// within its tolerance, and one that does not lies nearer it than the affine fit.
constexpr double kUnseenBendPx = 8;
constexpr double kUnseenBendFactor = 5;
// Depth moves the corners of one band of rows of the view by different amounts along the view's shift,
// but no further apart than the shelf's depth parts them: products 45 cm behind the shelf edge, seen
// from 1.2 m, move about a quarter less than the edge, a third of the shift of a fit on the back wall.
// A live fit that lies off a whole band by more than kBandDepthShare of its shift (see bandGap), plus
// a pixel of matching scatter, rests on other rows and bends away from that one. Walking along
// simulated shelves in depth, half of the live frames placed beyond the depth range lay so off a band;
// of those placed right, two in a thousand, most of them the last frames before a shot. Such a fit
// gives way to the registration against the chain's newest frame when that is the camera frame just
// before (one frame's motion apart, depth parts the corners by little) and keeps to the chain's course
// within the prediction's tolerance all over the overlap: it carries the newest frame's error on, and
// on the simulated walks the ones that strayed from that course (a passer-by filling a band, a chain
// that had just lost the view's pace) placed frames worse than the fit they replaced. Frames handed
// over a few a second lie several frames' motion apart: there taking that registration instead cost
// shots, and so did refusing the frame.
constexpr double kBandDepthShare = 0.32;
constexpr double kBandScatterPx = 1.0;
// A live fit that parts from the chain's course by more than kStrayCourseFactor times the
// prediction's tolerance somewhere in the overlap, and there lies more than kStrayPx beyond where
// its own followed corners say depth carries points (see beyondPairs), bends where no corner shows
// it: the frame stays in the chain, but its box is not shown. Walking along simulated shelves in
// depth (seeds 1 to 60, 74,000 live frames), 16 of the 30 frames placed beyond the depth range lay
// so, among them every one that lay 11 pixels or more beyond it, and 54 of those placed right.
// A homography kept where no affine fit explains the corners as well may bend anywhere beyond them,
// and strays from kStrayBentPx on: on seeds 61 to 90, swept after the rule above was set, 11 of the
// 31 live frames registered against the anchor and shown beyond the depth range were such
// homographies 10 to 14 pixels beyond, against 15 of 36,000 placed right (44 of 72,000 on seeds 1
// to 60).
constexpr double kStrayCourseFactor = 1.5;
constexpr double kStrayPx = 15;
constexpr double kStrayBentPx = 10;
// A feature registration of a frame the flow lost agrees with the chain within this: a repeated
// facing lies a whole facing away, no less than 8 pixels at the registration frame's scale for
// shelves seen from 1.5 m.
constexpr double kFallbackAgreementPx = 8;
// Once the chain's predictions have missed a frame, the chain may have lost the view's pace (a fit
// bent to one depth, or a chain cut back past where the view is): every prediction after it misses
// too. The features then say where to follow the corners from, and the followed corners must land
// where the features lie, as a shot's tracking must agree with its features: within this median
// distance, from this many feature matches.
constexpr double kRecoveryAgreementPx = 3.0;
constexpr size_t kMinRecoveryMatches = 7;
// The view found again lies no farther from the chain's newest frame than twice the pace the view
// kept to it, over the time (the frames' indices) since, plus the prediction's own tolerance: a hand
// speeds up, but a passer-by filling the view carries features and corners alike several times as
// fast (seven times on a simulated hard stretch). The pace is the faster of the one kept from the
// anchor and the one kept lately (from the `earlier` frame map is given): walking at four frames a
// second from a standing start, a view found again 12.8 pixels on after two frames' time lay right,
// where the pace since the anchor allowed 12.6 and the recent one 14.9.
constexpr double kRecoveryPaceFactor = 2.0;

// this_from_last, from this_from_anchor and last_from_anchor, as 32-bit floats.
cv::Mat stepFrom(const cv::Mat& this_from_anchor, const cv::Mat& last_from_anchor) {
  cv::Mat step;
  cv::Mat(cv::Matx33d(cv::Mat_<double>(this_from_anchor)) * cv::Matx33d(cv::Mat_<double>(last_from_anchor)).inv())
      .convertTo(step, CV_32F);
  return step;
}

// The pixels of a view as wide and high as `gray`, as a rectangle to test points against.
cv::Rect2f viewRect(const cv::Mat& gray) {
  return {0, 0, static_cast<float>(gray.cols - 1), static_cast<float>(gray.rows - 1)};
}

// Where `this_from_anchor` (3x3 CV_32F) carries the centre of a `view`, less the centre itself.
cv::Point2f centreMotion(const cv::Mat& this_from_anchor, cv::Size2f view) {
  const cv::Point2f centre((view.width - 1) / 2, (view.height - 1) / 2);
  std::vector<cv::Point2f> moved;
  cv::perspectiveTransform(std::vector<cv::Point2f>{centre}, moved, this_from_anchor);
  return moved.front() - centre;
}

// cv::calcOpticalFlowPyrLK from `from` into `to` without the patch errors, which the tracking never
// reads: measuring one costs a pass over every corner's patch. Measuring it, OpenCV also refuses a
// corner whose end lies beyond `to`'s reach (its patch would lie wholly outside); that is done
// here alike, so the corners kept are the same.
void followCorners(const std::vector<cv::Mat>& from, const std::vector<cv::Mat>& to,
                   const std::vector<cv::Point2f>& start, std::vector<cv::Point2f>& end,
                   std::vector<unsigned char>& status, int flags) {
  const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);
  cv::calcOpticalFlowPyrLK(from, to, start, end, status, cv::noArray(), kFlowWindow, kFlowLevels, criteria, flags,
                           1e-4);
  const cv::Size reach = to.front().size();
  const cv::Point2f half_window((kFlowWindow.width - 1) * 0.5f, (kFlowWindow.height - 1) * 0.5f);
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0) continue;
    const cv::Point2f corner = end[i] - half_window;
    const int x = cvFloor(corner.x), y = cvFloor(corner.y);
    if (x < -kFlowWindow.width || x >= reach.width || y < -kFlowWindow.height || y >= reach.height) status[i] = 0;
  }
}

}  // namespace

ImsFrame::ImsFrame(const cv::Mat& frame, int index, std::string name)
    : m_full_img(frame.clone()),
      m_index(index),
      m_name(std::move(name)),
      m_homo(cv::Mat::eye(3, 3, CV_32F)),
      m_step(cv::Mat::eye(3, 3, CV_32F)) {
  // The working frame holds red, green, blue; the engine has always weighted its first byte as blue.
  if (frame.type() == CV_8UC3 && frame.cols == 2 * kSmallWidth && frame.rows % 2 == 0) {
    // The live frame, 360 wide: halved and gray in one pass, as the two steps below give it.
    m_gray = halfGray(frame);
  } else {
    cv::Mat small;
    if (frame.cols <= kSmallWidth) {
      small = frame;
    } else {
      const double f = static_cast<float>(kSmallWidth) / static_cast<float>(frame.cols);
      cv::resize(frame, small, cv::Size(), f, f, cv::INTER_LINEAR_EXACT);
    }
    cv::cvtColor(small, m_gray, cv::COLOR_BGR2GRAY);
  }
  m_corners = strongCorners(m_gray, kCornerRule);
}

PointPairs ImsFrame::follow(const ImsFrame& anchor, const cv::Matx33d& this_from_anchor_predicted) const {
  PointPairs pairs;
  // Corners predicted outside the anchor cannot be found in it, and the flow back runs only for
  // corners the flow found: each corner's flow is its own, so leaving the others out changes none
  // of these, and a view moved on from its anchor spares the cost of those it no longer shares.
  const cv::Matx33d anchor_from_this_predicted = this_from_anchor_predicted.inv();
  std::vector<cv::Point2f> predicted, from;
  if (!m_corners.empty()) cv::perspectiveTransform(m_corners, predicted, cv::Mat(anchor_from_this_predicted));
  const cv::Rect2f inside = viewRect(m_gray);
  for (size_t i = 0; i < predicted.size(); ++i) {
    if (inside.contains(predicted[i])) from.push_back(m_corners[i]);
  }
  if (from.empty()) return pairs;
  // The anchor as it should look now: the flow then only has to cover the change of motion, between
  // patches of the same shape.
  cv::Mat anchor_now;
  warpAnchor(anchor.m_gray, anchor_now, this_from_anchor_predicted, m_gray.size());
  std::vector<cv::Point2f> moved;
  std::vector<unsigned char> status, back_status;
  // Each pyramid is built once for both directions (the flow builds the same from a plain image).
  const std::vector<cv::Mat>& this_pyramid = flowPyramid();
  std::vector<cv::Mat> anchor_now_pyramid;
  cv::buildOpticalFlowPyramid(anchor_now, anchor_now_pyramid, kFlowWindow, kFlowLevels, true);
  followCorners(this_pyramid, anchor_now_pyramid, from, moved, status, 0);
  std::vector<cv::Point2f> found, went;
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0) continue;
    found.push_back(from[i]);
    went.push_back(moved[i]);
  }
  if (found.empty()) return pairs;
  // The corner's stability: the flow back from where it went must return to it. On a shelf with
  // depth, corners where a nearer edge slides over what lies behind have no one place in the anchor.
  std::vector<cv::Point2f> back = found, in_anchor;
  followCorners(anchor_now_pyramid, this_pyramid, went, back, back_status, cv::OPTFLOW_USE_INITIAL_FLOW);
  cv::perspectiveTransform(went, in_anchor, cv::Mat(anchor_from_this_predicted));
  for (size_t i = 0; i < back_status.size(); ++i) {
    if (back_status[i] == 0 || !(cv::norm(back[i] - found[i]) <= kFlowReturnPx)) continue;
    pairs.src.push_back(in_anchor[i]);
    pairs.dst.push_back(found[i]);
  }
  return pairs;
}

ImsFrame::Registration ImsFrame::registration() const { return {m_homo, m_step, m_pairs, m_strays}; }

void ImsFrame::restore(Registration held) {
  m_homo = std::move(held.homo);
  m_step = std::move(held.step);
  m_pairs = std::move(held.pairs);
  m_strays = held.strays;
}

const std::vector<cv::Mat>& ImsFrame::flowPyramid() const {
  if (m_flow_pyramid.empty()) cv::buildOpticalFlowPyramid(m_gray, m_flow_pyramid, kFlowWindow, kFlowLevels, true);
  return m_flow_pyramid;
}

ImsFrame::ChainMotion ImsFrame::chainMotion(const ImsFrame& anchor, const ImsFrame& prev, int missed) const {
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));
  ChainMotion motion;
  motion.last_from_anchor = cv::Matx33d(prev.m_homo);
  for (int i = 0; i < missed; ++i) motion.last_from_anchor = cv::Matx33d(prev.m_step) * motion.last_from_anchor;
  motion.this_from_anchor = cv::Matx33d(prev.m_step) * motion.last_from_anchor;
  // The anchor itself has no motion to go on: what it predicts (that the view stays) confirms nothing.
  const double tolerance = kPredictionTolerancePx + kPredictionSlack * (missed + 1) * centreShift(prev.m_step, view);
  if (&prev != &anchor) motion.prediction = {cv::Mat(motion.this_from_anchor), tolerance};
  return motion;
}

bool ImsFrame::map(const ImsFrame& anchor, const ImsFrame& prev, bool strict, int missed, const ImsFrame* earlier) {
  m_strays = false;
  const bool mapped = mapLive(anchor, prev, earlier ? *earlier : anchor, strict, missed);
  m_flow_pyramid.clear();
  return mapped;
}

bool ImsFrame::mapLive(const ImsFrame& anchor, const ImsFrame& prev, const ImsFrame& earlier, bool strict, int missed) {
  if (m_corners.size() <= prev.m_corners.size() / 4) return false;
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));
  const ChainMotion motion = chainMotion(anchor, prev, missed);
  if (followChain(anchor, motion, kFlowSupport, false)) {
    // A fit that leaves a band of rows behind by more than depth explains (see kBandDepthShare)
    // gives way to prev's when prev is the camera frame just before, and that one leaves none and
    // keeps to the chain's course all over the overlap. Otherwise the fit stands: refusing the
    // frame would cost the user the box, and a shot on it.
    if (m_leaves_band && missed == 0 && &prev != &anchor && m_index - prev.m_index == 1) {
      Registration direct = registration();
      if (followPrevious(anchor, prev, motion) && !m_leaves_band &&
          largestParting(m_homo, motion.prediction.dst_from_src, view) <= motion.prediction.tolerance_px) {
        // The view keeps the pace it had: a step taken from the registration against prev would
        // throw the chain's next predictions off course.
        m_step = prev.m_step.clone();
        return true;
      }
      restore(std::move(direct));
    }
    // A course that starts from a prev which strays carries its bend: a fit that keeps to it all
    // over the overlap confirms the bend, not the shelf, and strays as well. On simulated walks in
    // depth such fits lay up to 22 pixels beyond the depth range, and the frames carried through
    // them showed their boxes there too.
    m_strays = m_strays || (prev.m_strays && !motion.prediction.dst_from_src.empty() &&
                            largestParting(m_homo, motion.prediction.dst_from_src, view) <=
                                motion.prediction.tolerance_px);
    return true;
  }
  // Walking along a shelf in depth, the depths part further from the anchor with every step, and
  // fewer corners keep to any one motion from it; from the last frame they part by one step only.
  // Only right after prev: its step predicts the next frame, not one after a gap.
  if (missed == 0 && &prev != &anchor && followPrevious(anchor, prev, motion)) return true;
  if (strict) return false;

  JWB::CvSift& sift = *JWB::CvSift::getInstance();
  cv::Mat mask;
  cv::Mat this_from_anchor = sift.project(anchor.m_gray, m_gray, true, mask, nullptr, nullptr);
  if (this_from_anchor.empty() || !plausibleMotion(this_from_anchor, view, false)) return false;
  // A chain whose predictions already missed may have lost the view's pace: the features then say
  // where to follow the corners from.
  const bool lost_pace = missed > 0 && &prev != &anchor;
  if (!supports(this_from_anchor, sift.matchedSrc(), sift.matchedDst(), kFeatureSupport, view))
    return lost_pace && recover(anchor, prev, earlier, this_from_anchor, missed);
  PointPairs pairs = inlierPairs(this_from_anchor, sift.matchedSrc(), sift.matchedDst(), kFeatureSupport.inlier_px);
  // With a chain behind it the fit must land where the view was heading: features match a repeated
  // product as readily as the one in view, and nothing else here tells them apart.
  if (&prev != &anchor &&
      !(medianDistance(this_from_anchor, cv::Mat(motion.this_from_anchor), pairs.src) <= kFallbackAgreementPx))
    return lost_pace && recover(anchor, prev, earlier, this_from_anchor, missed);
  // Features may settle on another depth of the shelf than the flow did: the view keeps the pace
  // it had rather than take the jump between the two as its next step. (A step at the chain's
  // recent pace instead misplaced a live frame during a passer-by on a simulated walk.)
  m_homo = this_from_anchor;
  m_pairs = std::move(pairs);
  m_step = prev.m_step.clone();
  return true;
}

bool ImsFrame::recover(const ImsFrame& anchor, const ImsFrame& prev, const ImsFrame& earlier,
                       const cv::Mat& features_fit, int missed) {
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));
  const JWB::CvSift& sift = *JWB::CvSift::getInstance();
  const PointPairs matched = inlierPairs(features_fit, sift.matchedSrc(), sift.matchedDst());
  if (matched.src.size() < kMinRecoveryMatches) return false;
  Registration held = registration();
  // Nothing predicted: the corners must pin the view with no rival motion among them, as for the
  // first frames after a shot; the step is judged from where prev was.
  if (registerByFlow(anchor, cv::Matx33d(cv::Mat_<double>(features_fit)), prev.m_homo, Prediction{}, kFlowSupport,
                     false) &&
      medianDistance(m_homo, features_fit, matched.src) <= kRecoveryAgreementPx) {
    const cv::Point2f prev_reach = centreMotion(prev.m_homo, view);
    const cv::Point2f jump = centreMotion(m_homo, view) - prev_reach;
    const double since_anchor = prev.m_index - anchor.m_index, since_prev = m_index - prev.m_index;
    const double since_earlier = prev.m_index - earlier.m_index;
    // A walk slows and speeds up: the pace since the anchor understates a view that started from a
    // standing start, the recent pace one that has just slowed down; the faster of the two holds.
    const double recent_pace =
        since_earlier > 0
            ? cv::norm((prev_reach - centreMotion(earlier.m_homo, view)) * (1.0f / static_cast<float>(since_earlier)))
            : 0.0;
    const double pace = since_anchor > 0 ? std::max(cv::norm(prev_reach) / since_anchor, recent_pace) : 0.0;
    // Indices that do not count on give no pace to hold the jump to: then nothing is found again.
    if (since_anchor > 0 && since_prev > 0 &&
        cv::norm(jump) <= kRecoveryPaceFactor * pace * since_prev + kPredictionTolerancePx) {
      // The pace the chain lost is the centre's motion since prev, shared among the frames since: a
      // shift, which carries no perspective of one depth into the predictions after it.
      const cv::Point2f pace = jump * (1.0f / static_cast<float>(missed + 1));
      m_step = (cv::Mat_<float>(3, 3) << 1, 0, pace.x, 0, 1, pace.y, 0, 0, 1);
      return true;
    }
  }
  restore(std::move(held));
  return false;
}

bool ImsFrame::mapForShot(const ImsFrame& anchor, const ImsFrame& prev, int missed) {
  if (&prev == &anchor || m_corners.size() <= prev.m_corners.size() / 4) return false;
  const bool mapped = followChain(anchor, chainMotion(anchor, prev, missed), kShotFrameSupport, true);
  m_flow_pyramid.clear();
  return mapped;
}

bool ImsFrame::followPrevious(const ImsFrame& anchor, const ImsFrame& prev, const ChainMotion& motion) {
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));
  Registration held = registration();
  // prev stands in for the anchor, and its own step predicts this frame.
  if (registerByFlow(prev, cv::Matx33d(cv::Mat_<double>(prev.m_step)), cv::Mat::eye(3, 3, CV_32F), Prediction{},
                     kFlowSupport, false)) {
    const cv::Matx33d prev_from_anchor(cv::Mat_<double>(prev.m_homo));
    cv::Mat this_from_anchor;
    cv::Mat(cv::Matx33d(cv::Mat_<double>(m_homo)) * prev_from_anchor).convertTo(this_from_anchor, CV_32F);
    std::vector<cv::Point2f> in_anchor;
    cv::perspectiveTransform(m_pairs.src, in_anchor, cv::Mat(prev_from_anchor.inv()));
    if (plausibleMotion(this_from_anchor, view, false) &&
        medianDistance(this_from_anchor, motion.prediction.dst_from_src, in_anchor) <= motion.prediction.tolerance_px &&
        backedByAnchor(anchor, this_from_anchor)) {
      // m_step, this_from_prev, is the step as it stands. The pairs a shot may rest on are those the
      // anchor shows: corners prev sees beyond it have no pixel there.
      m_homo = this_from_anchor;
      PointPairs shown;
      const cv::Rect2f inside = viewRect(m_gray);
      for (size_t i = 0; i < in_anchor.size(); ++i) {
        if (!inside.contains(in_anchor[i])) continue;
        shown.src.push_back(in_anchor[i]);
        shown.dst.push_back(m_pairs.dst[i]);
      }
      m_pairs = std::move(shown);
      // Carried through a registration that strays beyond the depths its corners show, this one
      // takes that bend over whole: its box is not shown either, and it keeps its place in the chain
      // as prev does (refusing it instead stopped a simulated walk at half its shelf). On simulated
      // walks in depth the frames so carried lay 19 pixels off (after an empty bay) or matched the
      // shelf on 5 % of the overlap (a walk at four frames a second), and their boxes were shown.
      m_strays = prev.m_strays;
      return true;
    }
  }
  restore(std::move(held));
  return false;
}

bool ImsFrame::backedByAnchor(const ImsFrame& anchor, const cv::Mat& this_from_anchor) const {
  const PointPairs direct = follow(anchor, cv::Matx33d(cv::Mat_<double>(this_from_anchor)));
  return inlierPairs(this_from_anchor, direct.src, direct.dst, kFlowSupport.inlier_px).src.size() >= kMinAnchorBacking;
}

bool ImsFrame::followChain(const ImsFrame& anchor, const ChainMotion& motion, const SupportRule& rule,
                           bool must_follow) {
  // The corners are followed into the anchor from where the motion so far puts them; when that
  // fails, from where the last frame was (a step the hand did not repeat).
  const cv::Mat last_from_anchor(motion.last_from_anchor);
  return registerByFlow(anchor, motion.this_from_anchor, last_from_anchor, motion.prediction, rule, must_follow) ||
         (!motion.prediction.dst_from_src.empty() &&
          registerByFlow(anchor, motion.last_from_anchor, last_from_anchor, motion.prediction, rule, must_follow));
}

bool ImsFrame::registerByFlow(const ImsFrame& anchor, const cv::Matx33d& this_from_anchor_predicted,
                              const cv::Mat& last_from_anchor, const Prediction& prediction,
                              const SupportRule& rule, bool must_follow) {
  const cv::Size2f view(static_cast<float>(m_gray.cols), static_cast<float>(m_gray.rows));
  const PointPairs followed = follow(anchor, this_from_anchor_predicted);
  if (followed.src.size() < kMinFollowedCorners) return false;
  // RANSAC with a tight tolerance, so that a passer-by moving a little apart from the shelf is not
  // averaged in, then a least-squares fit to the followed pairs it keeps.
  const auto fitTo = [&](const PointPairs& sample, double confidence) {
    cv::Mat fit, inliers;
    cv::findHomography(sample.src, sample.dst, cv::RANSAC, rule.inlier_px, inliers, kRansacIterations, confidence)
        .convertTo(fit, CV_32F);
    if (fit.empty()) return fit;
    // RANSAC's result is already the least-squares fit of the inliers it flags: where the band
    // takes just those followed pairs, the refit would only repeat it.
    std::vector<size_t> fitted;
    if (&sample == &followed) {
      for (size_t i = 0; i < inliers.total(); ++i)
        if (inliers.at<uchar>(static_cast<int>(i)) != 0) fitted.push_back(i);
    }
    return JWB::refitWithin(fit, followed.src, followed.dst, rule.inlier_px, 2, fitted);
  };
  // Without a prediction there is no course to keep to.
  const auto followsChain = [&](const cv::Mat& fit, const PointPairs& inliers) {
    return !prediction.dst_from_src.empty() &&
           medianDistance(fit, prediction.dst_from_src, inliers.src) <= prediction.tolerance_px;
  };
  cv::Mat this_from_anchor = fitTo(followed, 0.9999);
  if (this_from_anchor.empty()) return false;
  PointPairs pairs = inlierPairs(this_from_anchor, followed.src, followed.dst, rule.inlier_px);
  // Which depth holds the most corners can change from frame to frame. When the fit leaves the
  // chain's course, the runner-up among the corners it leaves may keep to it: then the chain stays
  // on its depth rather than jump to another, which would miss every prediction after it.
  if (!prediction.dst_from_src.empty() && !followsChain(this_from_anchor, pairs)) {
    const PointPairs rest = outlierPairs(this_from_anchor, followed.src, followed.dst, rule.inlier_px);
    if (rest.src.size() >= static_cast<size_t>(rule.min_inliers)) {
      cv::Mat runner_up = fitTo(rest, 0.995);
      PointPairs runner_up_pairs = inlierPairs(runner_up, followed.src, followed.dst, rule.inlier_px);
      if (!runner_up.empty() && followsChain(runner_up, runner_up_pairs) &&
          static_cast<double>(runner_up_pairs.src.size()) >= kRunnerUpShare * static_cast<double>(pairs.src.size())) {
        this_from_anchor = runner_up;
        pairs = std::move(runner_up_pairs);
      }
    }
  }
  if (pairs.src.empty()) return false;
  // A homography fitted to part of a shelf in depth bends where an affine fit cannot (see
  // kAffineInlierShare and kUnseenBendPx).
  bool take_affine = false;
  {
    cv::Mat affine = JWB::fitAffineLeastSquares(pairs.src, pairs.dst);
    PointPairs affine_pairs = inlierPairs(affine, followed.src, followed.dst, rule.inlier_px);
    const bool turned = !prediction.dst_from_src.empty() && perspectiveReach(prediction.dst_from_src, view) > kTurnedReachPx;
    const double residual_ratio = turned ? kTurnedResidualRatio : kAffineResidualRatio;
    const bool explains_as_many =
        !affine.empty() &&
        static_cast<double>(affine_pairs.src.size()) >= kAffineInlierShare * static_cast<double>(pairs.src.size());
    take_affine = explains_as_many && JWB::rmsTransferError(affine, pairs.src, pairs.dst) <=
                                          residual_ratio * JWB::rmsTransferError(this_from_anchor, pairs.src, pairs.dst);
    if (!take_affine && explains_as_many && !prediction.dst_from_src.empty()) {
      const double bend = largestParting(this_from_anchor, affine, view);
      const double homography_off = largestParting(this_from_anchor, prediction.dst_from_src, view);
      take_affine = bend >= kUnseenBendPx &&
                    bend >= kUnseenBendFactor * largestDistance(this_from_anchor, affine, pairs.src) &&
                    !(homography_off <= prediction.tolerance_px) &&
                    largestParting(affine, prediction.dst_from_src, view) <= homography_off;
    }
    if (take_affine) {
      this_from_anchor = affine;
      pairs = std::move(affine_pairs);
    }
  }
  // The step from where the last frame was must pass the strict test where the pairs lie, the
  // motion from the anchor the loose one.
  std::vector<cv::Point2f> in_last;
  cv::perspectiveTransform(pairs.src, in_last, last_from_anchor);
  if (!plausibleMotion(stepFrom(this_from_anchor, last_from_anchor), view, true, in_last) ||
      !plausibleMotion(this_from_anchor, view, false) ||
      !supports(this_from_anchor, followed.src, followed.dst, rule, view, prediction))
    return false;
  // Corners that do not pin the view by themselves are trusted only where the chain was heading.
  const bool follows_chain = followsChain(this_from_anchor, pairs);
  if (must_follow && !follows_chain) return false;
  m_leaves_band = !(bandGap(this_from_anchor, followed.src, followed.dst, view) <=
                    kBandDepthShare * centreShift(this_from_anchor, view) + kBandScatterPx);
  m_strays = !prediction.dst_from_src.empty() &&
             largestParting(this_from_anchor, prediction.dst_from_src, view) >
                 kStrayCourseFactor * prediction.tolerance_px &&
             beyondPairs(this_from_anchor, followed.src, followed.dst, view) > (take_affine ? kStrayPx : kStrayBentPx);
  m_homo = this_from_anchor;
  // A registration off the chain's course (taken because nothing disputes it) may have settled on
  // another depth: the view keeps the pace it had rather than take the jump between the two as its
  // next step, which would throw every prediction after it off course.
  m_step = stepFrom(prediction.dst_from_src.empty() || follows_chain ? this_from_anchor : prediction.dst_from_src,
                    last_from_anchor);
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
