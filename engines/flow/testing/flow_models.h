#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace flowtest {

// Tiny ONNX models with the flow networks' tensor names and shapes.

// Unit detector whose "output0" [1, channels, boxes] holds `values` (channel-major) for any image.
std::string unitDetectorModel(int channels, int boxes, const std::vector<float>& values);

// XFeature network on [1, 3, height, width] images whose outputs hold fixed values: "keypoints"
// [keypoints.size() / 2, 2], "descriptors" [descriptors.size() / dim, dim], "scores" [scores.size()].
std::string xfeatureModel(const std::vector<float>& keypoints, const std::vector<float>& descriptors, int dim,
                          const std::vector<float>& scores, int width = 720, int height = 1280);

// LightGlue network for `capacity` keypoints per side with 64-float descriptors: each keypoint
// of set 0 is matched to the keypoint of set 1 whose descriptor has the largest dot product
// with its own, scored by that product; row i of "matches" is (i, best j) when the rows of
// set 0 are distinct unit vectors or zero.
std::string lightglueModel(int capacity);

// LightGlue network for `capacity` keypoints whose "matches" and "scores" hold fixed values.
std::string fixedLightglueModel(int capacity, const std::vector<float>& matches, const std::vector<float>& scores);

inline std::span<const unsigned char> asBytes(const std::string& model) {
  return {reinterpret_cast<const unsigned char*>(model.data()), model.size()};
}

}  // namespace flowtest
