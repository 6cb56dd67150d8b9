#pragma once

#include <filesystem>
#include <optional>

#include <QColor>

#include "StitchModules/Controllers/FlowReviewModel.h"

namespace review_test {

// The colour of full-size keyframe `index`, and the different one of its reduced copy, so that a
// picture tells which file it was read from.
QColor keyframeColor(int index);
QColor reducedColor(int index);
// The panorama's colour.
QColor panoramaColor();

// A capture of `keyframes` keyframes in `folder`: full-size JPEGs (portrait, numbered), reduced
// copies, a panorama and, when `video` names one, that video file (not created here).
vantelle::FlowReviewCapture writeCapture(const std::filesystem::path& folder, int keyframes,
                                         std::optional<std::filesystem::path> video);

// An MP4 that the flow recorder wrote from 3 s of landscape 640 x 360 NV12 frames at 30 per second
// whose upright (portrait) top-left quarter is red and the rest blue. Made once per process; the
// file must not be changed.
const std::filesystem::path& recordedVideo();

}  // namespace review_test
