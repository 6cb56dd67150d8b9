#include "flow/src/cvml/unit_detector.h"

#include <algorithm>
#include <exception>
#include <stdexcept>

#include <opencv2/imgproc.hpp>

#include "flow/src/cvml/image_tensor.h"
#include "flow/src/cvml/letter_box.h"
#include "flow/src/cvml/network_loader.h"
#include "flow/src/cvml/postprocess.h"

namespace cvml {

Publication<UnitDetector> UnitDetector::unit_instance;
std::mutex UnitDetector::unit_mutex;

namespace {

const NetworkNames kNames = {{"images"}, {"output0"}, "UnitDetector failed to load model"};

// Rows of C values per candidate box from a [1, C, N] channel-major output.
std::vector<std::vector<float>> candidateRows(const cv::Mat& output) {
  if (output.dims != 3) throw std::runtime_error("UnitDetector output is not [1, C, N]");
  const int channels = output.size[1];
  const int boxes = output.size[2];
  const auto* values = output.ptr<float>();
  std::vector<std::vector<float>> rows(boxes, std::vector<float>(channels));
  for (int i = 0; i < boxes; ++i) {
    for (int c = 0; c < channels; ++c) rows[i][c] = values[c * boxes + i];
  }
  return rows;
}

}  // namespace

UnitDetector::UnitDetector(const char* path)
    : module(loadNetwork(path, kNames)) {
  unit_instance.publish(this);
}

UnitDetector::UnitDetector(const unsigned char* data, size_t length)
    : module(loadNetwork(data, length, kNames)) {
  const cv::Mat warm_up[] = {cv::Mat(std::vector<int>{1, 3, 320, 320}, CV_32F, cv::Scalar(0))};
  std::vector<cv::Mat> discarded;
  (void)module->run(warm_up, discarded);
  unit_instance.publish(this);
}

UnitDetector::~UnitDetector() {
  unit_instance.withdraw(this);
  std::lock_guard lock(unit_mutex);
  module.reset();
}

std::shared_ptr<UnitDetector> UnitDetector::getInstance() {
  return unit_instance.lease("UnitDetector instance is not initialized");
}

int UnitDetector::infer(const cv::Mat& image, std::vector<Object>& objects, bool rotate90,
                        nn::Network* module) {
  std::lock_guard lock(unit_mutex);
  nn::Network* network = module != nullptr ? module : this->module.get();
  if (network == nullptr) return 1;
  try {
    cv::Mat working = image.clone();
    if (rotate90) cv::rotate(working, working, cv::ROTATE_90_CLOCKWISE);
    const float width = static_cast<float>(working.cols);
    const float height = static_cast<float>(working.rows);

    cv::Mat letterboxed = working;
    std::vector<float> ratio, pad;
    cv::Size size(input_size[0], input_size[1]);
    letter_box(ratio, pad, letterboxed, size, 117, false, true);

    const cv::Mat inputs[] = {rgbPlanes(letterboxed)};
    std::vector<cv::Mat> outputs;
    if (!network->run(inputs, outputs)) return 1;

    std::vector<std::vector<float>> rows = candidateRows(outputs.at(0));
    postprocess(rows, nms_threshold, conf_threshold);

    const float inverse = 1.0f / ratio[0];
    const float dw = pad[0] / 2.0f;
    const float dh = pad[1] / 2.0f;
    for (const auto& row : rows) {
      const float x = std::max((row[0] - dw) * inverse, 0.0f);
      const float y = std::max((row[1] - dh) * inverse, 0.0f);
      const float w = std::min((row[2] - row[0]) * inverse, width - x);
      const float h = std::min((row[3] - row[1]) * inverse, height - y);
      // A box starting beyond the frame's right or bottom edge has nothing left.
      if (!(w > 0.0f && h > 0.0f)) continue;
      objects.push_back(Object{x, y, w, h, 0, row[4]});
    }
    return 0;
  } catch (const std::exception&) {
    return 1;
  }
}

void UnitDetector::draw_boxes(cv::Mat& image, const std::vector<cv::Rect2f>& boxes) {
  for (const auto& box : boxes) {
    const cv::Rect rounded(cvRound(box.x), cvRound(box.y), cvRound(box.width), cvRound(box.height));
    cv::rectangle(image, rounded, cv::Scalar(0, 255, 0), 2, cv::LINE_8);
  }
}

}  // namespace cvml
