#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "flow/src/cvml/publication.h"
#include "nn/network.h"

namespace cvml {

// Matches two keypoint sets with the LightGlue network ("kpts0" [1, A, 2],
// "kpts1" [1, B, 2], "desc0" [1, A, D], "desc1" [1, B, D] in; "matches"
// [M, 2], "scores" [M] out). A network declared for a fixed keypoint count
// gets its inputs padded to that count; matches into the padding are dropped.
// Every construction publishes the object as the process-wide instance;
// destruction withdraws it and waits for the calls that hold it.
class Lightglue {
 public:
  // Loads the model at `path`; throws std::runtime_error when it cannot.
  explicit Lightglue(const char* path);
  // Loads the model held in `data` and runs one warm-up pass with one
  // keypoint per side; throws std::runtime_error when it cannot be loaded.
  Lightglue(const unsigned char* data, size_t length);
  ~Lightglue();
  Lightglue(const Lightglue&) = delete;
  Lightglue& operator=(const Lightglue&) = delete;

  // The latest published object, held until the returned pointer goes; throws
  // std::runtime_error when there is none.
  static std::shared_ptr<Lightglue> getInstance();

  // A network of its own for another thread, re-read from the same model.
  std::unique_ptr<nn::Network> cloneModule() const;

  // Matches keypoints `kpts0`, `kpts1` (x, y pairs in pixels of an image of
  // `size`, normalised in place to -1..1 about the centre) with their
  // descriptors (`descriptorDim` floats per keypoint), running `module` or the
  // own network when null. `matches` becomes index pairs into set 0 and set 1,
  // `scores` one score per pair. 1 with no matches when the lists disagree,
  // an image side is below 2 or the run failed; else 0.
  int infer(std::vector<float>& kpts0, std::vector<float>& kpts1, const std::vector<float>& desc0,
            const std::vector<float>& desc1, const cv::Size& size, std::vector<int>& matches,
            std::vector<float>& scores, int descriptorDim, nn::Network* module);

 private:
  // Runs `network` on normalised keypoints; see infer.
  static int run(nn::Network& network, const std::vector<float>& kpts0, const std::vector<float>& kpts1,
                 const std::vector<float>& desc0, const std::vector<float>& desc1, int descriptorDim,
                 std::vector<int>& matches, std::vector<float>& scores);

  std::unique_ptr<nn::Network> module;  // the loaded network

  static Publication<Lightglue> lightglue_instance;  // the published object and its leases
  static std::mutex lightglue_mutex;  // held across inference, cloning and destruction
};

}  // namespace cvml
