// The panorama canvas: its extent, its size limit and the keyframe whose point
// of view gives the smallest canvas. Hs holds one 3 x 3 matrix of 32-bit floats
// per keyframe (pano_from_kf); corners are the four keyframe corners (0, 0),
// (w, 0), (w, h), (0, h). On failure Hs is unchanged unless stated otherwise.
#pragma once

#include <cstddef>
#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// Bounding rectangle (OpenCV's rule for float points) of all corners projected
// by the non-empty entries of Hs; corners at infinity are skipped. Returns 0, or
// -1 when Hs is empty, corners are not four, an entry is not a 3 x 3 float
// matrix, no corner can be projected, or a projected corner is non-finite or
// outside the int range.
int getBoundingBox(const std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners,
                   cv::Rect& rectangle);

// Scales the canvas so that its longer side is at most maxSide and moves it to
// the origin; a canvas that already fits is left alone. Returns 0, or -1 when the
// input is unusable (as for getBoundingBox, or maxSide is 0) or the scaled canvas
// cannot be measured, in which case the scaling stays applied.
int updateROI(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners,
              std::size_t maxSide);

// Re-expresses every entry in the frame of the first keyframe whose point of
// view gives the smallest canvas and writes that canvas's area to score. Returns
// 0, or -1 (Hs and score unchanged) when the input is unusable or no keyframe
// gives a measurable canvas.
int updateByPOV(std::vector<cv::Mat>& Hs, const std::vector<cv::Point2f>& corners, float& score);

}  // namespace lindqor
