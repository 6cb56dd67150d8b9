#pragma once

#include <cstddef>
#include <memory>
#include <mutex>
#include <vector>

#include <opencv2/core.hpp>

#include "flow/src/cvml/object.h"
#include "flow/src/cvml/publication.h"
#include "nn/network.h"

namespace cvml {

// Finds shelf units in a camera frame with a detector network ("images"
// [1, 3, 320, 320] in, "output0" [1, C, N] out: box centre, size, class
// scores). Every construction publishes the object as the process-wide
// instance; destruction withdraws it and waits for the calls that hold it.
class UnitDetector {
 public:
  // Loads the model at `path`; throws std::runtime_error when it cannot.
  explicit UnitDetector(const char* path);
  // Loads the model held in `data` and runs one warm-up pass; throws
  // std::runtime_error when it cannot be loaded.
  UnitDetector(const unsigned char* data, size_t length);
  ~UnitDetector();
  UnitDetector(const UnitDetector&) = delete;
  UnitDetector& operator=(const UnitDetector&) = delete;

  // The latest published object, held until the returned pointer goes; throws
  // std::runtime_error when there is none.
  static std::shared_ptr<UnitDetector> getInstance();

  // Appends the units found in the BGR `image` (turned clockwise first when
  // `rotate90`) to `objects`, in pixels of the turned image; runs `module`, or
  // the own network when null. 0, or 1 when the network or OpenCV failed.
  int infer(const cv::Mat& image, std::vector<Object>& objects, bool rotate90, nn::Network* module);

  // Draws each box, rounded to whole pixels, as a green rectangle of thickness 2.
  static void draw_boxes(cv::Mat& image, const std::vector<cv::Rect2f>& boxes);

 private:
  std::unique_ptr<nn::Network> module;  // the loaded network
  std::vector<int> input_size{320, 320};  // network input width and height
  float conf_threshold = 0.1f;            // minimum class score of a kept box
  float nms_threshold = 0.45f;            // overlap above which a weaker box is dropped

  static Publication<UnitDetector> unit_instance;  // the published object and its leases
  static std::mutex unit_mutex;  // held across inference and destruction
};

}  // namespace cvml
