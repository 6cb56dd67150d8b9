#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "Model/CameraConfig.h"
#include "Model/PhotoProcessConfig.h"

namespace vantelle {

// What the entry controller hands its capture screens and the per-photo service, read from the
// host's configuration at the moment it is needed.

// The video screen's photo limit: the configured one when above 0, else 200.
std::int64_t screenMaxCount(std::int64_t stitchingMaxCount);

// A screen's tilt or roll limit in degrees: the configured one when above 0, else 45 (also for NaN).
float screenAngleLimit(double configured);

// The flow screen's turning-rate limit: the configured one when above 0, else 0 (no limit).
float screenVelocityLimit(double configured);

// The label of the host's "SDK_Stitching" reports: the configured mode, not the screen on show.
std::string_view reportModeLabel(std::int64_t userSelectedStitchingMode);

// What is done to a result before the host hears of it.
enum class ProcessedPhoto { seriesPhoto, videoPhoto, flowKeyframe, panorama };

// The post-processing of `photo`: the configured quality, the location for photos and keyframes
// when asked for, the zoom comment for keyframes only.
PhotoProcessConfig photoProcessConfig(const CameraConfig& config, ProcessedPhoto photo);

// The file name of a photo series' panorama: `groupId` and ".jpg" when that is one plain file name
// of at most 255 bytes; otherwise a fresh UUID name, after an "SDK_Error" report naming the refusal.
std::string panoramaFileName(const std::string& groupId);

}  // namespace vantelle
