#pragma once

#include <cstdint>

#include <opencv2/core.hpp>

namespace photo_test {

// A deterministic shelf-like picture: shelf boards, boxes with labels and price tags, text, softened
// by a slight blur so that resampling it twice stays close to resampling it once.
cv::Mat shelfScene(cv::Size size, uint64_t seed);

// What a camera sees of `scene` when `scene_from_view` maps its pixels into the scene (bilinear).
cv::Mat viewOf(const cv::Mat& scene, const cv::Matx33d& scene_from_view, cv::Size size);

// scene_from_view for a view whose top-left pixel sits at (x, y) in the scene, turned by
// `degrees` about that corner and magnified by `zoom` (a view pixel covers 1 / zoom scene pixels).
cv::Matx33d placeView(double x, double y, double degrees = 0, double zoom = 1);

// Translation by (x, y).
cv::Matx33d translation(double x, double y);

}  // namespace photo_test
