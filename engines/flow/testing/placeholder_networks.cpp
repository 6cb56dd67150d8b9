#include "placeholder_networks.h"

#include "flow_models.h"

namespace flowtest {

namespace {

// A 320 x 320 detector's candidate count (strides 8, 16 and 32) with one class: every box has
// score 0, below any threshold.
constexpr int kDetectorChannels = 5;
constexpr int kDetectorBoxes = 40 * 40 + 20 * 20 + 10 * 10;
constexpr int kDescriptorLength = 64;

}  // namespace

std::vector<PlaceholderNetwork> placeholderNetworks() {
  return {
      {"best_int8",
       unitDetectorModel(kDetectorChannels, kDetectorBoxes, std::vector<float>(kDetectorChannels * kDetectorBoxes))},
      {"xfeat_2048_1280x720_fp16",
       xfeatureModel({0.0f, 0.0f}, std::vector<float>(kDescriptorLength), kDescriptorLength, {0.0f})},
      {"lighterglue_L3_fp16", lightglueModel(1)},
  };
}

}  // namespace flowtest
