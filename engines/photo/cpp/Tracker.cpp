#include "photo/cpp/Tracker.h"

#include <algorithm>
#include <cmath>

#include <opencv2/imgproc.hpp>
#include <opencv2/video/tracking.hpp>

#include "photo/cpp/JWB/CvSift.h"
#include "photo/cpp/JWB/TransformFit.h"
#include "photo/cpp/LogInfo.h"
#include "photo/cpp/RegistrationCheck.h"
#include "photo/cpp/StitchResultCode.h"

namespace IMS {
namespace {

// Registration runs on frames at most this wide.
constexpr float kSmallWidth = 180;
// The chain is thinned when it reaches this length.
constexpr size_t kMaxChain = 21;
// A chain survives this many consecutive failures; the next one cuts it back to the anchor.
constexpr int kFailuresSurvived = 7;
// A shot's ECC refinement is taken only from this correlation on, and only while it explains the
// matches the feature fit rests on about as well (a passer-by in both views pulls it off them).
constexpr double kMinEccScore = 0.88;
constexpr double kEccMatchSlackPx = 0.1;
// A confirmed shot whose fit leaves the views correlating by this much less than where ECC,
// starting from it, aligns them is placed by ECC, though ECC leaves the pairs. Corners followed
// along a shelf in depth can settle between the depths, or rest on one and bend away from it where
// none lies, and the few matches near them then agree: on simulated walks two such shots fell short
// by 0.23 and 0.28 and lay 8 and 14 pixels off. Right fits fall short by up to 0.06 on the real
// sets; on simulated shelves in depth by up to 0.37, where ECC's alignment, like every one that
// correlated from kMinEccScore on the simulated walks, lay right as well.
constexpr double kMaxCorrelationShortfall = 0.15;
// A shot is placed on its overlap with the last one, where the next shot and the panorama's seam
// meet it: the pairs must pin the fit there to 2 pixels (what matching scatters, 0.3 pixels,
// propagated through the fit). Real shelves set it: the last still of a robot run, more than half
// of it plain wall, pins its overlap to 1.6 pixels and lies within a pixel of an independent fit;
// on simulated shelves in depth, the one misplaced shot that a pin of 3 pixels let through pinned
// its overlap to 2.4.
// Its far corners are not held to a pixel: on a real shelf in depth no homography places them so
// (the robot runs' shots pin their corners to 3 to 9 times what they pin the overlap to).
constexpr SupportRule kShotSupport{kInlierPx, 12, 0.0, 0.3, 2.0, true};
// The feature fit of a shot and the live tracking that led to it agree this well where the matches
// lie (the median distance): a fit on a repeated facing or a passer-by lies further off everywhere,
// while depth parts the two by less (0.1 to 1 pixel on the real robot runs).
constexpr double kMaxTrackDisagreementPx = 3.0;
// A tapped frame that the matches on its tracked motion confirm (kMinMatchesOnTracked), where the
// views correlate (kMinEccScore) and ECC's alignment leaves the followed corners by more than
// kEccMatchSlackPx, is placed by ECC when that alignment keeps within this of the tracking where
// the corners lie (the median): matched features (on the tracked motion), followed corners and
// every pixel of the overlap then agree as closely as depth lets two right fits agree (see
// kMaxTrackDisagreementPx). On the simulated walks in depth (seeds 1-60) every one of the 67 such
// shots placed by ECC lay right by the simulation's judge, over the overlap and over the whole
// view, 0.2 to 3.4 pixels (median) off the tracking, 66 of them within 3; the tracking lay right
// as well. Refused, they had cost the last shot of four walks (0.84 to 0.85 covered) and most of
// the shots on walks along an empty bay. A repeated facing lies 7 or more pixels off.
constexpr double kMaxViewsPartingPx = kMaxTrackDisagreementPx;
// Depth parts two views of a shelf by up to this share of how far the view moved: products 40 cm
// behind the shelf edge, seen from 1.2 m, move a quarter less than the edge, deeper shelves more.
constexpr double kDepthShare = 0.35;
// Fewer feature matches than this neither confirm nor dispute the tracking. Walking along a shelf in
// depth at four frames a second, a shot's view can part from the last by so much parallax that only
// seven matches keep to one motion; asking eight stopped such walks there. On the simulated walks
// every shot seven matches confirmed lay right; with six, the shots taken changed and a walk went
// on to misplace a live frame.
constexpr int kMinConfirmingMatches = 7;
// Matches that only lie on the tracked motion, the features' own fit going elsewhere or keeping too
// few, confirm it from this many: tracking a tapped frame can itself go astray, and seven such
// matches confirmed a shot of a simulated pan 16 pixels off.
// One match short, beside a features' fit parted from the tracking, the shot is placed where ECC
// aligns the views when they correlate from kMinEccScore on, and refused when they do not: on the
// simulated walks in depth all four such alignments lay right, one of them where the tracking lay
// 28 pixels off, and a pan that had refused every shot from there on covered its shelf.
constexpr int kMinMatchesOnTracked = 8;
// A shot placed from the features that keeps less than this share of the corners the tracking
// followed to it is placed from those corners, when they place it and keep more. The real robot
// runs' shots keep 72 % or more; on a simulated walk in depth, 9 matches on one depth carried a fit
// that kept a quarter of them and lay between the depths, on none.
constexpr double kMinFollowedShare = 0.5;
// A features' fit parted from the tracking within this share of how far the view moved (plus
// kMaxTrackDisagreementPx) lies on a depth of the shelf the tracking left, not on a repeated facing
// or a passer-by, when it holds as many matches as a shot rests on: products 40 cm behind the shelf
// edge move a quarter less than the edge. Of the shots refused on simulated shelves in depth for
// too few matches on the tracked motion, every features' fit of a dozen matches or more within a
// quarter of the shift lay right; the two that lay a facing off parted by 0.32 and 0.34 of it.
constexpr double kOwnDepthShare = 0.25;
// Such a fit must also let the views correlate nearly as well as the tracked motion does: no more
// than this less. On a simulated walk at four frames a second, a fit of 18 matches 34 pixels from the
// tracking, where the view had moved on by 141 of its 180 pixels, lay on no depth and correlated 0.17
// less than the tracking, which lay right: the shot was placed 16 pixels off. The 23 shots such fits
// placed right on simulated shelves in depth (seeds 1-120) correlated at most 0.08 less.
constexpr double kMaxOwnDepthShortfall = 0.15;

// How well the views correlate where `anchor_from_newest` lays the anchor over the newest frame:
// the zero-mean normalised correlation that ECC maximises, over the pixels both views show.
double viewsCorrelation(const cv::Mat& newest, const cv::Mat& anchor, const cv::Mat& anchor_from_newest) {
  cv::Mat laid, shown;
  cv::warpPerspective(anchor, laid, anchor_from_newest, newest.size(), cv::INTER_LINEAR | cv::WARP_INVERSE_MAP);
  cv::warpPerspective(cv::Mat(anchor.size(), CV_8U, cv::Scalar(255)), shown, anchor_from_newest, newest.size(),
                      cv::INTER_NEAREST | cv::WARP_INVERSE_MAP);
  return cv::countNonZero(shown) > 0 ? cv::computeECC(newest, laid, shown) : 0.0;
}

// How much less the views correlate where `fit` lays the anchor over the newest frame than where
// `reference` does (both anchor_from_newest).
double correlationShortfall(const cv::Mat& newest, const cv::Mat& anchor, const cv::Mat& fit,
                            const cv::Mat& reference) {
  return viewsCorrelation(newest, anchor, reference) - viewsCorrelation(newest, anchor, fit);
}

// Whether `frame` shows a view the newest frame does not: its scale or perspective changed (the
// determinant of this_from_anchor), or it is shifted by a pixel or more. A pure pan changes no
// determinant, and without the shift the chain would freeze and every second shot would fail.
bool viewMoved(const ImsFrame& frame, const ImsFrame& newest) {
  const float det_change = static_cast<float>(cv::determinant(frame.m_homo)) -
                           static_cast<float>(cv::determinant(newest.m_homo));
  if (std::fabs(det_change) > 0.001f) return true;
  const float dx = frame.m_homo.at<float>(0, 2) - newest.m_homo.at<float>(0, 2);
  const float dy = frame.m_homo.at<float>(1, 2) - newest.m_homo.at<float>(1, 2);
  return std::hypot(dx, dy) >= 1.0f;
}

// Whether `dropped`, a chain frame farther from the anchor than `candidate` by the translations
// of their registrations, lies farther only by a translation that depth bent forward: by the
// view's centre it lies behind `candidate`, and its translation runs ahead of its own centre's
// shift. Both by more than a pixel, the margin of the pruning itself.
bool aheadByBentTranslation(const ImsFrame& dropped, const ImsFrame& candidate, cv::Size2f view) {
  const double centre = centreShift(dropped.m_homo, view);
  return centre + 1 < centreShift(candidate.m_homo, view) && dropped.offset() > centre + 1;
}

}  // namespace

Tracker::Tracker(TrackingMemory& memory) : m_memory(memory) {}

void Tracker::start(const cv::Mat& frame, int index, std::string name) {
  const float scale = frame.cols > kSmallWidth ? kSmallWidth / static_cast<float>(frame.cols) : 1.0f;
  m_view = {std::min(static_cast<float>(frame.cols), kSmallWidth), static_cast<float>(frame.rows) * scale};

  auto anchor = std::make_unique<ImsFrame>(frame, index, name);
  auto pano = std::make_unique<Pano>(frame, index, std::move(name));
  cutChain(0);
  m_cur_frames.push_back(std::move(anchor));
  m_pano = std::move(pano);
}

cv::Mat Tracker::track(const cv::Mat& frame, int index, const std::string& name) {
  if (m_cur_frames.empty()) return frame;
  auto candidate = std::make_unique<ImsFrame>(frame, index, name);
  m_hint.reset();
  // The costly feature registration is the fallback when the flow fails: with a chain, whose motion
  // it must then agree with, and for a lone anchor once tracking is lost; a lone anchor that has not
  // lost its view falls back about one call in five.
  const bool draw = m_memory.random() % 100 > 19;  // one draw per call, as the series has always made
  const bool strict = m_cur_frames.size() == 1 && !m_memory.is_last_mapped && draw;

  if (!candidate->map(*m_cur_frames.front(), *m_cur_frames.back(), strict, std::min(m_missed, kFailuresSurvived),
                      &paceFrom())) {
    ++m_missed;
    if (m_memory.is_last_mapped) {
      const int failures = m_memory.no_map_count++;
      if (failures >= kFailuresSurvived) clearAllFrames();
    } else {
      m_memory.no_map_count = 1;
      m_memory.is_last_mapped = true;
    }
    return cv::Mat();
  }
  m_memory.is_last_mapped = false;
  m_memory.no_map_count = 0;
  m_missed = 0;

  if (viewMoved(*candidate, *m_cur_frames.back())) {
    if (!dropFramesAhead(*candidate)) return cv::Mat();
    append(std::move(candidate));
  }
  render();
  return frame;
}

int Tracker::snap(const cv::Mat& frame, int index, const std::string& name, bool withTrack) {
  if (m_cur_frames.empty()) {
    start(frame, index, name);
    return kStitchOk;
  }
  // The tapped frame when the live rules refused it, for example for want of corners across the view
  // where a passer-by or a blank stretch covers the rest: the shot's own rule and the features
  // decide on it below.
  std::unique_ptr<ImsFrame> tapped;
  // The tapped frame registered along the chain for the shot, `missed` frames after the chain's
  // newest; none when it does not follow the chain.
  const auto mapTapped = [&](int missed) {
    auto mapped = std::make_unique<ImsFrame>(frame, index, name);
    if (!mapped->mapForShot(*m_cur_frames.front(), *m_cur_frames.back(), std::min(missed, kFailuresSurvived)))
      mapped.reset();
    return mapped;
  };
  if (withTrack) {
    const bool followed = !track(frame, index, name).empty();
    if (m_memory.no_map_count > 0) {
      if (m_cur_frames.size() < 2) return kStitchTrackingLost;
      // track counted the failure; the prediction is the one it was refused against.
      tapped = mapTapped(m_missed - 1);
      if (!tapped) return kStitchTrackingLost;
    } else if (!followed && m_cur_frames.size() >= 2) {
      // track also refuses a frame it registered when, without the chain frames beyond it, the frame
      // fails to register again, and counts no failure: the chain's newest frame then shows where
      // the user was a moment before the tap. The tapped frame itself is the shot when it follows
      // the chain; failing that, the chain's newest frame stays the one registered.
      tapped = mapTapped(m_missed);
    }
  }
  if (m_cur_frames.size() < 2) return kStitchNoTrackedFrame;

  ImsFrame& anchor = *m_cur_frames.front();
  ImsFrame& newest = tapped ? *tapped : *m_cur_frames.back();
  JWB::CvSift& sift = *JWB::CvSift::getInstance();
  cv::Mat mask;
  int* pixel_cor = nullptr;
  int count = 0;
  cv::Mat anchor_from_newest = sift.project(newest.m_gray, anchor.m_gray, true, mask, &pixel_cor, &count);
  std::unique_ptr<int[]> correspondences(pixel_cor);
  // Feature matching and the live tracking followed the view from the anchor by different means:
  // where the matches lie they must agree, or the matches found a repeated product or a passer-by.
  // Features that are too few to say anything (products repeated side by side fail the ratio test,
  // and a shelf in depth leaves few that one motion explains) neither confirm nor dispute the
  // tracking: then the shot rests on the followed corners alone, and the views' correlation must
  // confirm it (below).
  const cv::Mat tracked = newest.m_homo.inv();
  const bool features_fit = !anchor_from_newest.empty() && plausibleMotion(anchor_from_newest, m_view, false);
  const PointPairs matched =
      features_fit ? inlierPairs(anchor_from_newest, sift.matchedSrc(), sift.matchedDst()) : PointPairs{};
  const bool confirmed = static_cast<int>(matched.src.size()) >= kMinConfirmingMatches;
  const double disagreement = confirmed ? medianDistance(anchor_from_newest, tracked, matched.src) : 0;
  // The matches that lie on the tracked motion itself, whatever the features' own fit.
  const auto matchesOnTracked = [&] { return inlierPairs(tracked, sift.matchedSrc(), sift.matchedDst()); };
  // The shot starts from the tracked fit, and the features' own mask and correspondences no longer
  // describe the placement.
  const auto startFromTracked = [&] {
    anchor_from_newest = tracked;
    mask.release();
    correspondences.reset();
    count = 0;
  };
  PointPairs pairs;
  bool from_features = false;
  // Whether, the features' own fit keeping too few matches, those on the tracked motion confirm it.
  bool on_tracked_confirms = false;
  // Whether the features' own fit places the shot on a depth the followed corners do not follow.
  bool own_depth = false;
  // Whether only ECC's alignment of the views may place the shot (see kMinMatchesOnTracked).
  bool views_place = false;
  if (!(disagreement <= kMaxTrackDisagreementPx)) {
    // The features' own fit may rest on another depth of the shelf than the followed corners. Parted
    // from the tracking by no more than depth parts two views, the matches that lie on the tracked
    // motion itself still confirm it; a passer-by or a repeated facing lies farther off.
    if (!(disagreement <= kMaxTrackDisagreementPx + kDepthShare * centreShift(tracked, m_view)))
      return kStitchTrackingLost;
    PointPairs on_tracked = matchesOnTracked();
    if (static_cast<int>(on_tracked.src.size()) >= kMinMatchesOnTracked) {
      startFromTracked();
      pairs = std::move(on_tracked);
    } else if (static_cast<int>(matched.src.size()) >= kShotSupport.min_inliers &&
               disagreement <= kMaxTrackDisagreementPx + kOwnDepthShare * centreShift(tracked, m_view) &&
               correlationShortfall(newest.m_gray, anchor.m_gray, anchor_from_newest, tracked) <=
                   kMaxOwnDepthShortfall) {
      // Too few matches lie on the tracked motion, and as many as a shot rests on keep to the
      // features' own fit on a depth of the shelf, where the views correlate nearly as well as at
      // the tracking: that fit places the shot from its matches alone (the followed corners lie on
      // the other depth).
      pairs = matched;
      from_features = true;
      own_depth = true;
    } else if (static_cast<int>(on_tracked.src.size()) + 1 == kMinMatchesOnTracked) {
      startFromTracked();
      pairs = std::move(on_tracked);
      views_place = true;
    } else {
      return kStitchTrackingLost;
    }
  } else if (confirmed) {
    // Agreeing, both sets of pairs place the shot: the corners the tracking followed cover the
    // overlap where the features are few.
    pairs = matched;
    from_features = true;
  } else {
    // Too few matches keep to the features' own fit, or it is no motion a phone makes: walking a
    // shelf in depth at four frames a second, a shot's view can part from the last by so much
    // parallax that each depth keeps only its own few matches, and a fit across them keeps fewer
    // still, while the views correlate too little for ECC (0.77 to 0.87). The matches that lie on
    // the tracked motion itself confirm it then as they do beside a fit on another depth (unless
    // the views do correlate, below); the followed corners alone place it, as when the views'
    // correlation confirms it.
    startFromTracked();
    on_tracked_confirms = static_cast<int>(matchesOnTracked().src.size()) >= kMinMatchesOnTracked;
  }
  // The corners the tracking followed, as pairs from the newest frame's pixels to the anchor's.
  const PointPairs followed{newest.m_pairs.dst, newest.m_pairs.src};
  if (!own_depth) {
    pairs.src.insert(pairs.src.end(), followed.src.begin(), followed.src.end());
    pairs.dst.insert(pairs.dst.end(), followed.dst.begin(), followed.dst.end());
  }
  const auto followedShare = [&](const cv::Mat& fit) {
    return followed.src.empty() ? 1.0
                                : static_cast<double>(inlierPairs(fit, followed.src, followed.dst).src.size()) /
                                      static_cast<double>(followed.src.size());
  };
  const auto placeFrom = [&](const cv::Mat& start) {
    cv::Mat fit = JWB::refitWithin(start, pairs.src, pairs.dst, kInlierPx, 2);
    if (!plausibleMotion(fit, m_view, false) ||
        !supports(fit, pairs.src, pairs.dst, kShotSupport, m_view, {tracked, kMaxTrackDisagreementPx}))
      return cv::Mat();
    return fit;
  };
  cv::Mat placed = placeFrom(anchor_from_newest);
  // On a shelf in depth the features and the followed corners may rest on different depths, close
  // enough to agree above but not within a pixel: the followed corners, the more, then place it.
  // A fit on its own depth stands or falls alone: the followed corners lie on the other one.
  if (placed.empty() && confirmed && !own_depth) {
    placed = placeFrom(tracked);
  } else if (from_features && !own_depth &&
             (followedShare(placed) < kMinFollowedShare || matchesOnTracked().src.size() > matched.src.size())) {
    // A few matches on one depth can agree with the tracking where they lie and still carry a fit
    // that leaves most of what the tracking followed, or that explains fewer of the matches than the
    // tracked motion itself does (12 against 26 on a simulated walk, a shot 9 pixels off): then the
    // followed corners place the shot when they can. When they cannot, the tracking itself may have
    // gone astray (a robot walk in depth misplaced a live frame just before such a shot), and the
    // features' fit stands.
    cv::Mat from_tracked = placeFrom(tracked);
    if (!from_tracked.empty() && followedShare(from_tracked) > followedShare(placed)) placed = from_tracked;
  }
  if (placed.empty()) return kStitchTrackingLost;
  anchor_from_newest = placed;

  // ECC refines the fit when the two views correlate well: from all pixels of the overlap it
  // places the far corners better than the pairs can. A diverging refinement is an OpenCV
  // exception, which keeps the fit. A shot the features did not confirm is taken only when the
  // refinement correlates and stays on the followed corners, or (confirmed by the matches on the
  // tracked motion) when ECC aligns the views near where the tracking put them (see
  // kMaxViewsPartingPx): every pixel of the overlap then speaks for it.
  bool refined = false;
  bool views_dispute = false;
  cv::Mat aligned;  // ECC's alignment where the views correlate; empty elsewhere
  try {
    cv::Mat warp = anchor_from_newest.clone();
    const double score = cv::findTransformECC(
        newest.m_gray, anchor.m_gray, warp, cv::MOTION_HOMOGRAPHY,
        cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 10, 0.001));
    const bool correlates = score >= kMinEccScore && plausibleMotion(warp, m_view, false);
    if (correlates) aligned = warp;
    refined = correlates && JWB::meanTransferError(warp, pairs.src, pairs.dst) <=
                                JWB::meanTransferError(anchor_from_newest, pairs.src, pairs.dst) + kEccMatchSlackPx;
    // The pairs' fit of a confirmed shot that leaves the views far less correlated than ECC's
    // alignment does rests on corners that missed the shelf's motion (see kMaxCorrelationShortfall).
    const double shortfall = correlates && !refined && confirmed
                                 ? correlationShortfall(newest.m_gray, anchor.m_gray, anchor_from_newest, warp)
                                 : 0.0;
    // The views leave the pairs but keep near the tracking that the matches on its motion confirm.
    const bool views_near = correlates && !refined && on_tracked_confirms &&
                            medianDistance(warp, anchor_from_newest, pairs.src) <= kMaxViewsPartingPx;
    if (refined || shortfall > kMaxCorrelationShortfall || views_near) anchor_from_newest = warp;
    // Views that correlate well but align best off the followed corners, farther than depth
    // parts two right fits, speak against the tracking.
    views_dispute = score >= kMinEccScore && !refined && !views_near;
  } catch (const cv::Exception&) {
  }
  // A tapped frame the corners alone could not place needs the features' word, not only the views'.
  // Matches on the tracked motion are that word where the views have none; they do not overrule
  // views that dispute it.
  const bool matches_confirm = on_tracked_confirms && !views_dispute;
  if (views_place) {
    if (aligned.empty()) return kStitchTrackingLost;
    anchor_from_newest = aligned;
  } else if (!confirmed && !matches_confirm && (tapped || !refined)) {
    return kStitchTrackingLost;
  }

  // The working frame is larger than the registration frame by the factor the frame was reduced by.
  const float scale = static_cast<float>(newest.m_full_img.cols) / static_cast<float>(newest.m_gray.cols);
  cv::Mat anchor_from_newest_full = recalcHomography(anchor_from_newest, scale);
  const int result = m_pano->add(newest.m_full_img, anchor_from_newest_full, anchor_from_newest, mask, index,
                                 correspondences.release(), count, name);
  if (result != kStitchOk) {
    cutChain(1);
    return result;
  }
  if (tapped) {
    m_cur_frames.push_back(std::move(tapped));
    m_memory.no_map_count = 0;
    m_memory.is_last_mapped = false;
  }
  ImsFrame& shot = *m_cur_frames.back();
  shot.m_homo = cv::Mat::eye(3, 3, CV_32F);
  shot.m_strays = false;
  shot.m_pairs = {};
  m_cur_frames.erase(m_cur_frames.begin(), m_cur_frames.end() - 1);
  m_missed = 0;  // the newest frame became the anchor
  return kStitchOk;
}

int Tracker::delLast() {
  if (!m_pano) return kStitchNothingToDelete;
  LogInfo& log = *LogInfo::getInstance();
  log << log.getTime() << " SDK_LOG " << " DELLAST num_snap:" << m_pano->getFramesSize()
      << " num_pano_f:" << m_pano->getFramesSize();
  log.logNewLine();
  if (!m_pano->backOne()) return kStitchNothingToDelete;

  // The shot before the deleted one is the anchor again before anything else can fail: the deleted
  // shot is gone from the panorama whatever its re-render gives.
  cutChain(0);
  if (m_pano->getFramesSize() > 0) {
    const PanoFrame& last = *m_pano->getFrames().back();
    m_cur_frames.push_back(std::make_unique<ImsFrame>(last.m_shot_img, last.m_index, last.m_name));
  }
  return m_pano->render();
}

int Tracker::reset() {
  if (!m_pano) return kStitchOk;
  m_pano->clear();
  m_pano->render();
  cutChain(0);
  return kStitchOk;
}

std::optional<cv::Size> Tracker::workingSize() const {
  if (!m_cur_frames.empty()) return m_cur_frames.front()->m_full_img.size();
  if (m_pano && m_pano->getFramesSize() > 0) return m_pano->getFrames().front()->m_shot_img.size();
  return std::nullopt;
}

void Tracker::render() {
  // A registration that strays beyond the depths its corners show is kept for the chain to go on
  // from, but no box is shown where it may lie wrong.
  if (m_cur_frames.empty() || m_cur_frames.back()->m_strays) return;
  m_hint = findHintBox(m_cur_frames.back()->m_homo, m_view);
}

cv::Mat Tracker::recalcHomography(const cv::Mat& H, float scale) {
  const cv::Matx33d large_from_small(scale, 0, 0, 0, scale, 0, 0, 0, 1);
  const cv::Matx33d small_from_large(1 / static_cast<double>(scale), 0, 0, 0, 1 / static_cast<double>(scale), 0, 0, 0, 1);
  cv::Matx33d h;
  H.convertTo(cv::Mat(3, 3, CV_64F, h.val), CV_64F);
  cv::Mat out;
  cv::Mat(large_from_small * h * small_from_large).convertTo(out, CV_32F);
  return out;
}

void Tracker::clearAllFrames() {
  m_memory.no_map_count = 0;
  cutChain(1);
}

bool Tracker::dropFramesAhead(ImsFrame& candidate) {
  // Frames farther from the anchor than the new one are where the user no longer is: they are
  // dropped, and the new frame is registered again along the chain left. When that fails, the new
  // frame is what is in doubt, not the chain: the frames dropped go back. Cut back, the chain
  // predicted the next frames from its newest frame left, up to a second behind, as from the frame
  // just before, and a simulated pan at 30 frames a second registered them on a facing 32 pixels
  // back and showed their boxes there.
  // The new frame itself is kept (with its first registration) only when every frame dropped lay
  // farther by a translation that depth bent forward alone (see aheadByBentTranslation): on a
  // simulated walk a frame 15 px ahead of the one before by the centre lay 1.6 px behind it by the
  // translation, and refusing the new frame there cost two walks their view (0.71 and 0.52 of the
  // shelf covered). Kept where a frame dropped lies as far on by its centre too, it cost a pan its
  // view, and at 30 frames a second it changed the shots that followed, and a shot and live frames
  // after them were misplaced.
  const double offset = candidate.offset();
  // The frames dropped, with their places in the chain, the farthest first.
  std::vector<std::pair<size_t, std::unique_ptr<ImsFrame>>> dropped;
  for (size_t g = m_cur_frames.size(); g-- > 2;) {
    if (offset + 1 < m_cur_frames[g]->offset()) {
      dropped.emplace_back(g, std::move(m_cur_frames[g]));
      m_cur_frames.erase(m_cur_frames.begin() + static_cast<std::ptrdiff_t>(g));
    }
  }
  if (dropped.empty()) return true;
  if (m_cur_frames.size() == 2) {
    dropped.emplace_back(1, std::move(m_cur_frames[1]));
    cutChain(1);
  }
  const bool bent_ahead_only = std::all_of(dropped.begin(), dropped.end(), [&](const auto& d) {
    return aheadByBentTranslation(*d.second, candidate, m_view);
  });
  ImsFrame::Registration first = candidate.registration();
  if (candidate.map(*m_cur_frames.front(), *m_cur_frames.back(), m_cur_frames.size() > 1, 0, &paceFrom()))
    return true;
  for (auto d = dropped.rbegin(); d != dropped.rend(); ++d)
    m_cur_frames.insert(m_cur_frames.begin() + static_cast<std::ptrdiff_t>(d->first), std::move(d->second));
  candidate.restore(std::move(first));
  return bent_ahead_only;
}

void Tracker::append(std::unique_ptr<ImsFrame> frame) {
  m_cur_frames.push_back(std::move(frame));
  if (m_cur_frames.size() < kMaxChain) return;
  // Every third frame from the one before the newest down to position 1..3: 21 frames become 14,
  // the anchor and the newest stay.
  for (size_t n = m_cur_frames.size() - 2;; n -= 3) {
    m_cur_frames.erase(m_cur_frames.begin() + static_cast<std::ptrdiff_t>(n));
    if (n <= 3) break;
  }
}

const ImsFrame& Tracker::paceFrom() const {
  const int half_way = (m_cur_frames.front()->m_index + m_cur_frames.back()->m_index) / 2;
  for (size_t g = 1; g + 1 < m_cur_frames.size(); ++g) {
    if (m_cur_frames[g]->m_index >= half_way) return *m_cur_frames[g];
  }
  return *m_cur_frames.front();
}

void Tracker::cutChain(size_t from) {
  m_missed = 0;
  if (m_cur_frames.size() > from) m_cur_frames.erase(m_cur_frames.begin() + static_cast<std::ptrdiff_t>(from), m_cur_frames.end());
}

}  // namespace IMS
