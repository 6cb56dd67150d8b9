#pragma once

#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "photo/cpp/HintBox.h"
#include "photo/cpp/ImsFrame.h"
#include "photo/cpp/Pano.h"

namespace IMS {

// What outlives one tracker: a new series keeps counting live registration failures, and the
// draw between strict and loose registration comes from one seedable generator.
struct TrackingMemory {
  int no_map_count = 0;         // consecutive failed live registrations, as track counts them
  bool is_last_mapped = false;  // true after a track whose registration failed
  std::mt19937 random;          // decides how often a lone anchor may fall back to feature registration
};

// Follows the live view from the last shot (the anchor) to the next one through a chain of
// registered frames, reports where the anchor's rectangle lies in the newest frame (the hint box)
// and how much of it is still in view, and adds each shot to the panorama.
class Tracker {
 public:
  // An empty tracker counting its failures in `memory`, which must outlive it.
  explicit Tracker(TrackingMemory& memory);

  // Makes `frame` the first shot of a new panorama and the anchor.
  void start(const cv::Mat& frame, int index, std::string name);

  // Registers a live frame against the newest one of the chain and keeps it when the view moved.
  // Returns `frame` when it was registered or there is no anchor yet, an empty image when tracking
  // is lost.
  cv::Mat track(const cv::Mat& frame, int index, const std::string& name);

  // Takes a shot: the first one starts the panorama; later ones track `frame` first (when
  // `withTrack`), register the newest frame against the anchor and add it to the panorama, where it
  // becomes the anchor. A tapped frame the live rules refuse (for example for corners bunched in
  // part of the view) is registered along the chain's prediction instead, and taken only when the
  // features confirm it. 0, kStitchTrackingLost, kStitchNoTrackedFrame or a panorama code.
  int snap(const cv::Mat& frame, int index, const std::string& name, bool withTrack);

  // Deletes the last shot and makes the shot before it the anchor again (none when it was the
  // only one). 0, kStitchNothingToDelete or the panorama's code of the re-render.
  int delLast();

  // Drops every shot and frame; the next shot starts a new panorama. Returns 0.
  int reset();

  // The hint from the anchor's rectangle projected into the newest frame (see findHintBox).
  void render();

  // The mapping `H` (3x3) between images `scale` times as large, as 3x3 CV_32F.
  static cv::Mat recalcHomography(const cv::Mat& H, float scale);

  // Cuts the chain back to the anchor and clears the failure count.
  void clearAllFrames();

  // The chain: the anchor first, the newest registered frame last.
  const std::vector<std::unique_ptr<ImsFrame>>& currentFrames() const { return m_cur_frames; }

  // The size of the series' working frames: its anchor's, else its first shot's; none before the
  // first shot and after the last one is deleted.
  std::optional<cv::Size> workingSize() const;

  // The panorama of the shots; null before the first shot.
  const Pano* pano() const { return m_pano.get(); }

  // The hint box in the newest frame (180-wide frame) as the last render found it; none when
  // tracking was lost, too little of the anchor is in view, or the chain's newest registration
  // strays beyond the depths its corners show (see ImsFrame::m_strays).
  const std::optional<HintBox>& hint() const { return m_hint; }

  // Forgets the hint until the next render finds one.
  void clearHint() { m_hint.reset(); }

 private:
  // Drops the chain frames farther from the anchor than `candidate`, newly registered and moved on
  // from the newest, and registers it again along the chain left. Where that fails, puts the frames
  // dropped back, and keeps `candidate` with its first registration only when every one of them lay
  // farther by a translation bent forward alone. False when `candidate` is refused.
  bool dropFramesAhead(ImsFrame& candidate);

  // Appends a registered frame, thinning a chain of 21 frames to 14.
  void append(std::unique_ptr<ImsFrame> frame);

  // The chain frame the view's recent pace is measured from: the oldest past half the time from the
  // anchor to the newest frame, else the anchor. The chain must not be empty.
  const ImsFrame& paceFrom() const;

  // Drops every frame of the chain from position `from` on; the frames missed since its newest no longer count.
  void cutChain(size_t from);

  TrackingMemory& m_memory;                             // failure counters and the strict-or-loose draw
  cv::Size2f m_view;                                    // w x h of the 180-wide registration frame
  std::vector<std::unique_ptr<ImsFrame>> m_cur_frames;  // the chain: anchor first, newest last
  std::unique_ptr<Pano> m_pano;                         // the shots; null before the first
  std::optional<HintBox> m_hint;                        // the hint box handed out
  int m_missed = 0;                                     // live frames not registered since the chain's newest
};

}  // namespace IMS
