// Turning the registered keyframes of a run into its panorama.
#pragma once

#include <atomic>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

#include "flow/src/stitch/stitch_result.h"
#include "flow/src/stitch/stitcher_config.h"

namespace lindqor {

// Chains result.homographies (previous_from_current per keyframe, the first the identity) into
// pano_from_kf, picks the reference view, fits and straightens the canvas, renders the
// keyframes of result.imagePaths, limits the panorama to max_pano_width x max_pano_height
// (the homographies keep describing the canvas before that) and writes it as
// `saveFolder`/panorama.jpg at JPEG quality 90 (a failed write is not detected). `corners` are
// the upright keyframe corners. 0, or 1 when there is no keyframe, a homography is not finite,
// the canvas is degenerate (a keyframe placed at under a quarter or over four times the median
// keyframe's area, or a canvas more elongated than its keyframes end to end), rendering fails
// (an unreadable keyframe, a canvas over its limit), nothing is rendered, or `abandoned` is set
// while rendering (nothing is written then).
int composeStitchResult(StitchResult& result, const std::vector<cv::Point2f>& corners,
                        const StitcherConfig& config, const std::string& saveFolder,
                        const std::atomic<bool>* abandoned = nullptr);

}  // namespace lindqor
