// How far the scene moved between two camera frames, measured on their thumbnails.
#pragma once

#include <vector>

#include <opencv2/core.hpp>

#include "flow/src/stitch/frame.h"
#include "flow/src/stitch/pyramid_flow.h"
#include "flow/src/stitch/side_thread.h"

namespace lindqor {

// Finds up to 256 corners on the frame's thumbnail for the next frame to track.
void detectTrackPoints(Frame& frame);

// Tracks `previous`'s corners into `frame`'s thumbnail and sets, in upright full-resolution
// pixels, frame.motion to the mean shift of the corners found again (whose patch looks alike at
// both ends) and frame.moveDirection to its horizontal sign ((0, 0) and 0 when no corner is found
// again), and frame.scene to what is known of the scene's own motion.
//
// The mean follows whatever moves in the view. The scene's shift is the one a good part of the
// corners share, followed from frame to frame: the corners that moved about as the latest shift
// told (previous.scene.followed) did, when at least 10 % of them still do, so something crossing
// close to the camera does not take it over even while it covers most of the view; otherwise a
// shift that 30 % of the corners agree on (the scene changed its pace, or nothing was followed).
// With neither, or a step longer than a third of the thumbnail (beyond what the tracker follows
// reliably: still photographs taken far apart), the scene is lost for this frame; the latest shift
// told stays looked for over the next five frames. The corners are searched for from where they
// were, and, when the latest shift is longer than half the tracker's window, from where that shift
// takes them too: the search whose scene more corners agree on counts.
void measureMotion(const Frame& previous, Frame& frame);

// The tracker's pyramid of a thumbnail, with its derivatives (cv::buildOpticalFlowPyramid), built
// once so that a frame's pyramid serves the search into it and, kept, the next frame's search out
// of it.
std::vector<cv::Mat> trackingPyramid(const cv::Mat& thumbnail);

// Reads the patches of the frame's corners in its thumbnail's pyramid (trackingPyramid) that the
// next frame's search starts from, into `patches` (its memory reused).
void readTrackPatches(const Frame& frame, const std::vector<cv::Mat>& pyramid, CornerPatches& patches);

// measureMotion with the thumbnails' pyramids given, `from` of previous.smallImage and `to` of
// frame.smallImage (trackingPyramid), the search shared with `side` when given (no task pending
// on it), and starting from `patches` when given (readTrackPatches of previous and `from`): the
// same result.
void measureMotion(const Frame& previous, const std::vector<cv::Mat>& from, Frame& frame,
                   const std::vector<cv::Mat>& to, SideThread* side = nullptr,
                   const CornerPatches* patches = nullptr);

}  // namespace lindqor
