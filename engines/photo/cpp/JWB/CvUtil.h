#pragma once

#include <string>
#include <vector>

#include <opencv2/core/types.hpp>

#include "photo/cpp/PanoFrame.h"

// Point-list conversions and the stitching-information text.
namespace IMS::JWB::CvUtil {

// `out` = `in` with each coordinate truncated toward zero.
void convertPoint2fToPoint2i(const std::vector<cv::Point2f>& in, std::vector<cv::Point>& out);

// `out` = `in` as float points.
void convertPoint2iToPoint2f(const std::vector<cv::Point>& in, std::vector<cv::Point2f>& out);

// `out` = the first point of `in` scaled by `factor`, truncated toward zero; false (and `out`
// untouched) when `in` is empty.
bool convertVecPoint2fToOnePoint2i(const std::vector<cv::Point2f>& in, cv::Point& out, float factor);

// The stitching-information JSON of a series, as jsoncpp's styled writer prints it: "bestPov",
// "resize" 0.25 and one "pair" per consecutive pair of shots with its relative homography. Empty for
// exactly one shot.
std::string generateStitchingInfo(const std::vector<const PanoFrame*>& frames, int bestPov);

}  // namespace IMS::JWB::CvUtil
