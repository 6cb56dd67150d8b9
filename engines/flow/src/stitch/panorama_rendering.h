// Painting the keyframes onto the panorama canvas.
#pragma once

#include <atomic>
#include <cstddef>
#include <string>
#include <vector>

#include <opencv2/core.hpp>

namespace lindqor {

// Reads every keyframe image (colour) and warps it with its entry of Hs
// (pano_from_kf, 3 x 3, 32-bit float) onto one black canvas that just holds all
// keyframes; later keyframes cover earlier ones. The canvas is measured from the
// first image's size, with corners at infinity skipped. Returns 0, or -1 with
// pano unchanged when the lists are empty or differ in length, an entry is not
// a 3 x 3 float matrix, an image cannot be read, a corner is non-finite, or a
// canvas side would exceed twice maxSide (the configured max_pano_width), or `abandoned` is
// found set between two batches of keyframes.
int generatePanorama(const std::vector<cv::Mat>& Hs, const std::vector<std::string>& image_paths,
                     cv::Mat& pano, std::size_t maxSide, const std::atomic<bool>* abandoned = nullptr);

}  // namespace lindqor
