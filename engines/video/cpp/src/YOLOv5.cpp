#include "YOLOv5.h"

#include <algorithm>

#include "StitchError.h"

namespace Retail {

int YOLOv5::loadModel(const std::string& path) {
  if (const int code = createSession(path); code != OK) {
    return code;
  }
  const auto input = inputShape(inputName);
  const auto output = outputShape(outputName);
  if (!input || input->size() != 4 || (*input)[0] != 1 || (*input)[1] != 3 || (*input)[2] <= 0 ||
      (*input)[3] <= 0 || !output || output->size() != 3 || (*output)[0] != 1 || (*output)[2] < 5) {
    return INVALID_MODEL;
  }
  mHeight = static_cast<int>((*input)[2]);
  mWidth = static_cast<int>((*input)[3]);
  return OK;
}

void YOLOv5::initPreprocessor() {
  mPreprocessor.emplace(nn::PreprocessConfig{nn::PixelFormat::BGR, nn::PixelFormat::RGB, 0.0f, 1.0f / 255});
}

int YOLOv5::preprocess(const unsigned char* image, int width, int height) {
  return convertImage(image, width, height, CV_8UC3, inputName);
}

int YOLOv5::getObjects(std::vector<Object>& objects) const {
  const cv::Mat& rows = mOutputs.at(outputName);
  const int n = rows.size[1];
  const int k = rows.size[2];
  const float* values = rows.ptr<float>();
  std::vector<Object> candidates;
  for (int i = 0; i < n; ++i) {
    const float* row = values + static_cast<std::size_t>(i) * k;
    if (!(row[4] > confThreshold)) {
      continue;
    }
    const float left = std::max(row[0] - row[2] / 2, 0.0f);
    const float right = std::min(row[0] + row[2] / 2, static_cast<float>(mWidth));
    const float top = std::max(row[1] - row[3] / 2, 0.0f);
    const float bottom = std::min(row[1] + row[3] / 2, static_cast<float>(mHeight));
    if (!(left < right && top < bottom)) {
      continue;
    }
    candidates.push_back({(left + right) / 2 / mWidth, (top + bottom) / 2 / mHeight,
                          (right - left) / mWidth, (bottom - top) / mHeight, row[4]});
  }
  std::stable_sort(candidates.begin(), candidates.end(), Object::compare);
  std::vector<Object> kept;
  for (const Object& candidate : candidates) {
    if (std::none_of(kept.begin(), kept.end(),
                     [&](const Object& k) { return k.calcIoU(candidate) > iouThreshold; })) {
      kept.push_back(candidate);
    }
  }
  objects = std::move(kept);
  return static_cast<int>(objects.size());
}

}  // namespace Retail
