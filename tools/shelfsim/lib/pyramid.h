#pragma once
#include <vector>

#include <opencv2/core.hpp>

namespace shelfsim {

class Outline;

// Level 0 and every pyrDown of it while its shorter side is at least `smallest` texels.
std::vector<cv::Mat> pyramidOf(cv::Mat level0, int smallest);

// The finest level that still has at least one texel per frame pixel at the most magnified of
// the region's corners and centre, so that bilinear sampling of that pre-filtered level does
// not alias.
int pyramidLevel(const cv::Matx33d& texture_from_frame, cv::Rect2d region, int levels);

// Draws a texture (its pyramid) through frame_from_texture into `frame` (BGR) inside
// `outline`, over what is there: coverage falls from 1 to 0 across the half pixel either side
// of the outline, so its edges are anti-aliased as the texture inside is.
void drawInside(cv::Mat& frame, const std::vector<cv::Mat>& pyramid,
                const cv::Matx33d& frame_from_texture, const Outline& outline);

}  // namespace shelfsim
