#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <optional>
#include <vector>

#include <opencv2/core.hpp>

#include "flow/src/cvml/publication.h"
#include "nn/network.h"

namespace cvml {

// Keypoints, descriptors and scores of an image from the XFeature network
// ("images" [1, 3, H, W] in; "keypoints" [N, 2], "descriptors" [N, D],
// "scores" [N] out). Every construction publishes the object as the
// process-wide instance; destruction withdraws it and waits for the calls that
// hold it.
class XFeature {
 public:
  // Loads the model at `path`; throws std::runtime_error when it cannot.
  explicit XFeature(const char* path);
  // Loads the model held in `data` and runs one warm-up pass at its input
  // size (720 x 1280 when open); throws std::runtime_error when it cannot be
  // loaded.
  XFeature(const unsigned char* data, size_t length);
  ~XFeature();
  XFeature(const XFeature&) = delete;
  XFeature& operator=(const XFeature&) = delete;

  // The latest published object, held until the returned pointer goes; throws
  // std::runtime_error when there is none.
  static std::shared_ptr<XFeature> getInstance();

  // The image size (columns, rows) the network's input declares; none when
  // the model leaves it open.
  std::optional<cv::Size> inputSize() const;

  // A network of its own for another thread, re-read from the same model.
  std::unique_ptr<nn::Network> cloneModule() const;

  // Runs `module` (or the own network when null) on the BGR `image`: N
  // keypoints as 2N ints (x, y in image pixels, truncated), N scores and
  // N x D descriptor floats, N being the fewest the three outputs hold less
  // the keypoints whose coordinates are NaN or beyond int.
  // 0, or 1 when there is no network or the run failed.
  int infer(const cv::Mat& image, std::vector<int>& keypoints, std::vector<float>& scores,
            std::vector<float>& descriptors, nn::Network* module);

 private:
  std::unique_ptr<nn::Network> module;  // the loaded network

  static Publication<XFeature> xfeature_instance;  // the published object and its leases
  static std::mutex xfeature_mutex;  // held across inference, cloning and destruction
};

}  // namespace cvml
