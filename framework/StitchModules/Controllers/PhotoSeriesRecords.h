#pragma once

// The texts and records the photo-series screen hands to the entry controller and the host: the
// pair text of each kept photo, the stitching-information record at finish, the close notification's
// data and the ready-made engine answer of single-photo mode.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include <opencv2/core/mat.hpp>

#include "Model/ShotRecords.h"
#include "Model/StitchInfo.h"
#include "Utils/HostNotifications.h"

namespace vantelle {

// The homography every single photo carries: 1, 0, 0, 1, 0, 0, 1, 0, 0, in this order (not the identity).
const std::vector<double>& singlePhotoHomography();

// The engine answer that stands in for the photo engine in single-photo mode for a shot or an undo
// (`type` take or retake): `image` as shot and preview, the single-photo homography, no hint, a hint
// frame of 320 x 640 and an overlap of 100.
CVCallbackModel singlePhotoAnswer(const cv::Mat& image, CVHandlerType type);

// The pair text of the photo at `index` (0-based), pairing it with the photo before it (-1 for the
// first): {\"image1Index\":..., \"image2Index\":...,\"pixelCorrespondence\":[],\"homography\":[...],\"retryHomo\":0}
// with a backslash before every double quote, built by joining pieces. Homography values are written
// as integers when integral ("[1, 0, 0, 1, 0, 0, 1, 0, 0]"), otherwise as the shortest text that reads
// back as the same float; an absent homography is "[]".
std::string pairText(std::int64_t index, const std::optional<std::vector<double>>& homography);

// The finish record of a series and what had to be left out of it.
struct PhotoSeriesStitchInfo {
  ModelStitchInfo info;                  // version 0, resize 1/12
  std::vector<std::int64_t> leftOut;     // image2Index of every pair dropped for a homography value that
                                         // is not a finite float
};

// The record of `photos`: one pair per photo after the first with its homography as floats, and as
// "bestPov" the last photo whose bestPOV equals its frameIndex (0 when none does).
PhotoSeriesStitchInfo buildStitchInfo(const std::vector<ParameterImager>& photos);

}  // namespace vantelle
