#include "SOLOv2.h"

#include <algorithm>

#include <opencv2/imgproc.hpp>

#include "StitchError.h"

namespace Retail {
namespace {

struct Instance {
  int cell;     // grid cell
  float score;  // best class score
};

}  // namespace

int SOLOv2::loadModel(const std::string& path) {
  if (const int code = createSession(path); code != OK) {
    return code;
  }
  const auto input = inputShape(inputName);
  const auto scores = outputShape(scoresName);
  const auto kernels = outputShape(kernelsName);
  const auto features = outputShape(featuresName);
  if (!input || input->size() != 4 || (*input)[0] != 1 || (*input)[1] != 3 || (*input)[2] < 1 ||
      (*input)[3] < 1 || mSession->outputs().size() != 3 || !scores || !kernels || !features) {
    return INVALID_MODEL;
  }
  const std::int64_t H = (*input)[2], W = (*input)[3];
  if (scores->size() != 3 || kernels->size() != 3 || features->size() != 4 || (*scores)[0] != 1 ||
      (*kernels)[0] != 1 || (*features)[0] != 1 || (*scores)[1] != (*kernels)[1] ||
      (*kernels)[2] != (*features)[3] || (*features)[2] * H != (*features)[1] * W) {
    return INVALID_MODEL;
  }
  mHeight = static_cast<int>(H);
  mWidth = static_cast<int>(W);
  return OK;
}

void SOLOv2::initPreprocessor() {
  mPreprocessor.emplace(nn::PreprocessConfig{nn::PixelFormat::BGR, nn::PixelFormat::RGB, 0.0f, 1.0f / 255});
}

int SOLOv2::preprocess(const unsigned char* image, int width, int height) {
  return convertImage(image, width, height, CV_8UC3, inputName);
}

int SOLOv2::getRows(std::vector<Polygon>& polygons, int width, int height) const {
  const cv::Mat& scores = mOutputs.at(scoresName);
  const cv::Mat& kernels = mOutputs.at(kernelsName);
  const cv::Mat& features = mOutputs.at(featuresName);
  const int cells = scores.size[1];
  const int classes = scores.size[2];
  const int h = features.size[1];
  const int w = features.size[2];
  const int depth = features.size[3];

  std::vector<Instance> instances;
  for (int i = 0; i < cells; ++i) {
    const float* row = scores.ptr<float>() + static_cast<std::size_t>(i) * classes;
    const float best = *std::max_element(row, row + classes);  // the first of equal scores
    if (best > scoreThreshold) {
      instances.push_back({i, best});
    }
  }
  std::stable_sort(instances.begin(), instances.end(),
                   [](const Instance& a, const Instance& b) { return a.score > b.score; });
  if (static_cast<int>(instances.size()) > maxInstances) {
    instances.resize(std::max(0, maxInstances));
  }

  const cv::Mat featureRows(h * w, depth, CV_32F, const_cast<float*>(features.ptr<float>()));
  std::vector<Polygon> kept;
  cv::Mat logits;
  cv::Mat mask;
  for (const Instance& instance : instances) {
    const cv::Mat kernel(depth, 1, CV_32F,
                         const_cast<float*>(kernels.ptr<float>()) + static_cast<std::size_t>(instance.cell) * depth);
    logits = featureRows * kernel;
    logits = cv::max(cv::min(logits, 1000.0), -10.0);
    cv::exp(-logits, logits);
    logits = 1.0 / (1.0 + logits);
    cv::threshold(logits, mask, maskThreshold, 255, cv::THRESH_BINARY);
    mask.convertTo(mask, CV_8U);
    mask = mask.reshape(1, h);

    std::vector<std::vector<cv::Point>> contours;
    cv::findContours(mask, contours, cv::RETR_EXTERNAL, cv::CHAIN_APPROX_SIMPLE);
    Polygon polygon;
    polygon.index = instance.cell;
    polygon.score = instance.score;
    for (const std::vector<cv::Point>& contour : contours) {
      std::vector<cv::Point> hull;
      cv::convexHull(contour, hull);
      const double area = cv::contourArea(hull);
      if (area > polygon.area) {
        polygon.area = area;
        polygon.points = std::move(hull);
      }
    }
    if (polygon.points.empty() || polygon.area < minAreaRatio * h * w ||
        std::any_of(kept.begin(), kept.end(),
                    [&](const Polygon& k) { return polygon.calcIoF(k) > iofThreshold; })) {
      continue;
    }
    kept.push_back(std::move(polygon));
  }
  for (Polygon& polygon : kept) {
    for (const cv::Point& p : polygon.points) {
      polygon.scaledPoints.emplace_back(static_cast<int>(static_cast<double>(p.x) * width / w),
                                        static_cast<int>(static_cast<double>(p.y) * height / h));
    }
  }
  polygons = std::move(kept);
  return static_cast<int>(polygons.size());
}

}  // namespace Retail
