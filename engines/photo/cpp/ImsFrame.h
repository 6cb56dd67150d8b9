#pragma once

#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "photo/cpp/RegistrationCheck.h"

namespace IMS {

// One camera frame as the tracker keeps it: the working image, its gray copy at most 180 pixels
// wide with strong corners, and where the anchor (the last shot) lies in it. All registration
// geometry lives in that 180-wide frame.
class ImsFrame {
 public:
  // Copies `frame` (8-bit, 3 channels, red, green, blue) and finds its corners; m_homo is the identity.
  ImsFrame(const cv::Mat& frame, int index, std::string name);

  // Registers this frame against `anchor`, where the chain of live frames started, beginning from
  // where `prev` (the newest registered frame) saw it and the view moving on by prev's step once for
  // every frame since prev (`missed` frames could not be registered in between): the corners are
  // followed by optical flow into the anchor itself, from the positions that prediction gives (and,
  // failing that, from where the last frame was), so no step's error passes on to the next, and a
  // homography is fitted to them robustly. The step from where the last frame was must pass the
  // strict test, and the registration must be a plausible motion from the anchor that the corners
  // support (see supports) and, where it parts from the prediction, no rival disputes. Failing that,
  // with a chain behind it and no frame missed, the frame is registered against prev by the same
  // rules and carried to the anchor through prev's registration, where the chain was heading and
  // the anchor's own corners back it: then prev's error does pass on, as far as the anchor allows
  // (and a frame carried through a prev that strays, see m_strays, strays as well).
  // The same registration against prev replaces one against the anchor that leaves a band of the
  // view's rows behind by more than depth explains (see bandGap), when prev is the camera frame just
  // before (by index) and the registration against it leaves none itself and keeps within the
  // prediction's tolerance of the chain's course all over the overlap.
  // A registration against the anchor that parts from the chain's course somewhere in the overlap
  // and there lies far beyond where its corners say depth carries points is kept, marked m_strays;
  // so is one that keeps to the course all over the overlap where that course starts from a prev
  // that strays.
  // Failing that too, and only when `strict` is false, feature registration against the anchor must
  // pass the loose tests and, with a chain behind it, land where the chain was heading. A chain
  // whose predictions already missed a frame may have lost the view's pace: then, failing all that,
  // the corners are followed from where the features put them (see recover). On success m_homo
  // becomes this_from_anchor; on failure it is unchanged.
  // `earlier`, a frame of the chain before prev (the anchor when null), is where the view's recent
  // pace is measured from (see recover).
  bool map(const ImsFrame& anchor, const ImsFrame& prev, bool strict, int missed = 0, const ImsFrame* earlier = nullptr);

  // Registers this frame, tapped for a shot, by the followed corners alone as map does, for when map
  // refused it (for example for corners bunched in part of the view): the corners need not cover or
  // pin the view (the shot's registration pins it with the features too), but the registration must
  // agree with the chain's prediction, so `prev` must not be the anchor. On success m_homo becomes
  // this_from_anchor; on failure it is unchanged.
  bool mapForShot(const ImsFrame& anchor, const ImsFrame& prev, int missed);

  // Whether the 3x3 CV_32F homography `H` is close enough to a plain shift to trust: no mirrored
  // axis, diagonal scales within [0.85, 1.15] and shear |H01| <= 0.15 (loose: 0.7, 1.3, 0.3).
  static bool isFeasible(const cv::Mat& H, bool strict);

  // Length of the translation part of m_homo.
  float offset() const;

  // m_homo = `H` (3x3, any real type) as 32-bit floats.
  void setHomo(const cv::Mat& H);

  // What a registration leaves, held aside while another is tried. The matrices are shared, not
  // copied: a registration replaces them, and never writes into them.
  struct Registration {
    cv::Mat homo, step;
    PointPairs pairs;
    bool strays = false;
  };
  // This frame's registration as it stands, and the one held aside put back.
  Registration registration() const;
  void restore(Registration held);

  cv::Mat m_full_img;                  // the working frame (at most 360 wide)
  int m_index;                         // frame index given at creation
  std::string m_name;                  // name given at creation
  cv::Mat m_gray;                      // the frame at most 180 wide, gray, its first byte weighted as blue
  std::vector<cv::Point2f> m_corners;  // strong corners of m_gray, at most 350
  cv::Mat m_homo;                      // this_from_anchor, 3x3 CV_32F, 180-wide frame
  PointPairs m_pairs;                  // what the registration rests on: anchor pixels (src) and this
                                       // frame's (dst) within the fit's band; none for an anchor
  cv::Mat m_step;                      // this_from_last of the registration, the last frame where the
                                       // registration predicted it, 3x3 CV_32F; the identity for an anchor
  bool m_strays = false;               // the registration bends off the chain's course beyond the depths
                                       // its corners show, or was carried to the anchor through one
                                       // that does or keeps to the course one set: its box is not
                                       // shown (see map)

 private:
  // Where the chain `anchor` .. `prev` puts the last frame and this one if the view moves on as it
  // did into prev, once for every frame since prev (`missed`), and what that predicts.
  struct ChainMotion {
    cv::Matx33d last_from_anchor;  // where the last frame should have been
    cv::Matx33d this_from_anchor;  // where this one should be
    Prediction prediction;         // empty when prev is the anchor, which has no motion to go on
  };
  ChainMotion chainMotion(const ImsFrame& anchor, const ImsFrame& prev, int missed) const;

  // Registers this frame by the corners followed from where `motion` puts it and, failing that,
  // from where it puts the last frame (with a chain behind it), as registerByFlow does.
  bool followChain(const ImsFrame& anchor, const ChainMotion& motion, const SupportRule& rule, bool must_follow);

  // Registers this frame against `prev`, the chain's newest frame, as registerByFlow does, and
  // carries it to the anchor through prev's own registration; taken only where the chain was
  // heading (`motion`'s prediction) and where `anchor` itself backs it (see kMinAnchorBacking); it
  // strays (m_strays) as prev does. On failure leaves the registration as it was.
  bool followPrevious(const ImsFrame& anchor, const ImsFrame& prev, const ChainMotion& motion);

  // Whether `anchor` backs `this_from_anchor` (3x3, any real type) by itself, not through the chain:
  // enough of the corners followed into it along the registration lie on it (see kMinAnchorBacking).
  bool backedByAnchor(const ImsFrame& anchor, const cv::Mat& this_from_anchor) const;

  // Registers this frame, `missed` frames after `prev`, by the corners followed from where
  // `features_fit` (this_from_anchor of a feature match) puts them, as registerByFlow does with
  // nothing predicted, and takes it only where it lies on the features' own matches (enough of
  // them) and the view moved on from prev at no more than about the pace it kept from the anchor to
  // prev or, when faster, from `earlier` to prev (frame indices count the time); the step becomes
  // the shift of the view's centre since prev, shared among those frames.
  // On failure leaves the registration as it was.
  bool recover(const ImsFrame& anchor, const ImsFrame& prev, const ImsFrame& earlier, const cv::Mat& features_fit,
               int missed);

  // The corners followed into `anchor` from where `this_from_anchor_predicted` puts them and back:
  // anchor pixels (src) and this frame's (dst) of those that return.
  PointPairs follow(const ImsFrame& anchor, const cv::Matx33d& this_from_anchor_predicted) const;

  // map's registration; the flow pyramid it builds is left for map to drop.
  bool mapLive(const ImsFrame& anchor, const ImsFrame& prev, const ImsFrame& earlier, bool strict, int missed);

  // m_gray's optical-flow pyramid with its derivatives, built on first use: every flow into and out
  // of this frame during its registrations starts from the same pyramid.
  const std::vector<cv::Mat>& flowPyramid() const;

  // Registers this frame by the corners followed from `this_from_anchor_predicted`, backed by them
  // as `rule` asks and, with `must_follow`, agreeing with `prediction`: on success sets m_homo,
  // m_pairs and m_step (from `last_from_anchor`, where the last frame was).
  bool registerByFlow(const ImsFrame& anchor, const cv::Matx33d& this_from_anchor_predicted,
                      const cv::Mat& last_from_anchor, const Prediction& prediction, const SupportRule& rule,
                      bool must_follow);

  bool m_leaves_band = false;  // the last registerByFlow that succeeded left a band of rows behind
                               // by more than depth explains (see kBandDepthShare)
  mutable std::vector<cv::Mat> m_flow_pyramid;  // see flowPyramid; dropped once a registration ends,
                                                // since a kept frame is only ever flowed into as a warp
};

}  // namespace IMS
