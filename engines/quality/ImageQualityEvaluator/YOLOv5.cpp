#include "quality/ImageQualityEvaluator/YOLOv5.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <fstream>
#include <iterator>

#include <nlohmann/json.hpp>

#include "json/BoundedJson.h"

namespace ImageQuality {
namespace {

using nlohmann::json;

const std::string kLoadConfig = "YOLOv5::loadConfig(): ";
const std::string kLoadModel = "YOLOv5::loadModel(): ";
constexpr int kStrides[] = {8, 16, 32};

// json11's reading rules, which the configuration was written for: a missing member or a
// member that is not a number reads as 0; a value that is not an array reads as an empty one.
float numberOf(const json& value) { return value.is_number() ? value.get<float>() : 0.0f; }
const json& memberOf(const json& object, const char* key) {
  static const json missing;
  if (!object.is_object()) return missing;
  const auto it = object.find(key);
  return it == object.end() ? missing : *it;
}
const json& itemsOf(const json& value) {
  static const json empty = json::array();
  return value.is_array() ? value : empty;
}

// "%f" of the value, without the process locale.
std::string fixed6(float value) {
  char text[64];
  const auto [end, ec] = std::to_chars(std::begin(text), std::end(text), value, std::chars_format::fixed, 6);
  return ec == std::errc() ? std::string(text, end) : std::string("?");
}

float logistic(float v) {
  if (v <= 0.0f) {
    const float e = std::exp(v);
    return e / (e + 1.0f);
  }
  return 1.0f / (1.0f + std::exp(-v));
}

bool isStride(int stride) { return std::find(std::begin(kStrides), std::end(kStrides), stride) != std::end(kStrides); }

}  // namespace

Letterbox letterbox(int width, int height, int inputWidth, int inputHeight) {
  const float f = std::min(static_cast<float>(inputHeight) / static_cast<float>(height),
                           static_cast<float>(inputWidth) / static_cast<float>(width));
  Letterbox box;
  box.scale = f;
  box.scaledWidth = f * static_cast<float>(width);
  box.scaledHeight = f * static_cast<float>(height);
  box.padX = (static_cast<float>(inputWidth) - f * static_cast<float>(width)) / 2.0f;
  box.padY = (static_cast<float>(inputHeight) - f * static_cast<float>(height)) / 2.0f;
  return box;
}

void YOLOv5::suppress(std::vector<Object>& sorted, float iouThresh, float iofThresh, std::vector<Object>& kept) {
  for (std::size_t i = 0; i < sorted.size(); ++i) {
    if (sorted[i].score <= 0.0f) continue;
    kept.push_back(sorted[i]);
    for (std::size_t j = i + 1; j < sorted.size(); ++j) {
      if (sorted[i].calcIoU(sorted[j]) > iouThresh || sorted[i].calcIoF(sorted[j]) > iofThresh) sorted[j].score = -1.0f;
    }
  }
}

std::string YOLOv5::loadConfig(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  auto parsed = bounded_json::parse(text);
  if (!parsed.value) {
    // json11's words for a file that is empty, unreadable or cut short.
    if (parsed.error.find("unexpected end of input") != std::string::npos) return kLoadConfig + "unexpected end of input";
    return kLoadConfig + parsed.error;
  }
  const json& root = *parsed.value;

  DetectorConfig read;
  read.iouThresh = numberOf(memberOf(root, "iou_thresh"));
  read.iofThresh = numberOf(memberOf(root, "iof_thresh"));
  read.confThresh = numberOf(memberOf(root, "conf_thresh"));
  const auto inRange = [](float t) { return t > 0.0f && t < 1.0f; };
  if (!inRange(read.iouThresh)) return kLoadConfig + "invalid IoU thresh " + fixed6(read.iouThresh);
  if (!inRange(read.iofThresh)) return kLoadConfig + "invalid IoF thresh " + fixed6(read.iofThresh);
  if (!inRange(read.confThresh)) return kLoadConfig + "invalid conf thresh " + fixed6(read.confThresh);

  const json& strides = itemsOf(memberOf(root, "anchors"));
  if (strides.size() != 3) return kLoadConfig + "invalid stride number " + std::to_string(strides.size());
  for (std::size_t s = 0; s < 3; ++s) {
    const json& anchors = itemsOf(strides[s]);
    if (anchors.size() != 3) return kLoadConfig + "invalid anchor number per stride " + std::to_string(anchors.size());
    std::array<Anchor, 3>& list = read.anchors[kStrides[s]];
    for (std::size_t a = 0; a < 3; ++a) {
      const json& size = itemsOf(anchors[a]);
      if (size.size() != 2) return kLoadConfig + "invalid anchor size " + std::to_string(size.size());
      list[a] = {numberOf(size[0]), numberOf(size[1])};
    }
  }
  config = std::move(read);
  return {};
}

std::string YOLOv5::loadModel(const std::string& path) {
  if (std::string error = loadNetwork(path, "YOLOv5"); !error.empty()) return error;
  const std::vector<nn::TensorInfo>& outputs = session->outputs();
  if (outputs.size() != 3) return kLoadModel + "invalid output number";
  for (const nn::TensorInfo& output : outputs) {
    const std::vector<std::int64_t>& s = output.shape;
    // Zero-sized cells and strides without anchors are refused here rather than divided by or read past.
    const bool valid = s.size() == 5 && s[0] == 1 && s[1] == 3 && s[2] > 0 && s[3] > 0 && s[4] > 5 &&
                       inputHeight / s[2] == inputWidth / s[3] && isStride(static_cast<int>(inputHeight / s[2]));
    if (!valid) return kLoadModel + "invalid output dimension";
  }
  return {};
}

std::string YOLOv5::preprocess(const cv::Mat& rgbx) {
  if (rgbx.empty() || rgbx.type() != CV_8UC4) return "YOLOv5::preprocess(): invalid input";
  box = letterbox(rgbx.cols, rgbx.rows, inputWidth, inputHeight);
  const cv::Matx33f photoToNetwork(box.scale, 0, box.padX, 0, box.scale, box.padY, 0, 0, 1);
  imageProcess->setMatrix(photoToNetwork.inv());
  if (!imageProcess->convert(rgbx, inputTensors.begin()->second).ok()) return "YOLOv5::preprocess(): invalid input";
  return {};
}

void YOLOv5::decode(cv::Mat& output) {
  const int h = output.size[2];
  const int w = output.size[3];
  const int channels = output.size[4];
  const int stride = inputHeight / h;
  const std::array<Anchor, 3>& strideAnchors = config.anchors.at(stride);
  float* cell = output.ptr<float>();
  for (int a = 0; a < 3; ++a) {
    for (int r = 0; r < h; ++r) {
      for (int c = 0; c < w; ++c, cell += channels) {
        float* v = cell;
        for (int i = 0; i < channels; ++i) v[i] = logistic(v[i]);
        float score = config.confThresh;
        int label = -1;
        for (int k = 0; k < channels - 5; ++k) {
          if (v[5 + k] * v[4] > score) {
            score = v[5 + k] * v[4];
            label = k;
          }
        }
        if (label < 0) continue;

        const float x = (2.0f * v[0] - 0.5f + static_cast<float>(c)) * static_cast<float>(stride);
        const float y = (2.0f * v[1] - 0.5f + static_cast<float>(r)) * static_cast<float>(stride);
        const float bw = strideAnchors[a].width * (2.0f * v[2]) * (2.0f * v[2]);
        const float bh = strideAnchors[a].height * (2.0f * v[3]) * (2.0f * v[3]);
        const float left = std::max(x - bw / 2 - box.padX, 0.0f);
        const float top = std::max(y - bh / 2 - box.padY, 0.0f);
        const float right = std::min(x + bw / 2 - box.padX, box.scaledWidth);
        const float bottom = std::min(y + bh / 2 - box.padY, box.scaledHeight);
        if (!(left < right && top < bottom)) continue;
        objects.push_back({(left + right) / 2 / box.scaledWidth, (top + bottom) / 2 / box.scaledHeight,
                           (right - left) / box.scaledWidth, (bottom - top) / box.scaledHeight, score, label});
      }
    }
  }
}

std::string YOLOv5::postprocess(int /*width*/, int /*height*/, std::vector<float>& results) {
  objects.clear();
  keptObjects.clear();
  for (auto& [name, output] : outputTensors) decode(output);
  std::stable_sort(objects.begin(), objects.end(), Object::compare);
  suppress(objects, config.iouThresh, config.iofThresh, keptObjects);

  results.push_back(static_cast<float>(keptObjects.size()));
  for (const Object& o : keptObjects) {
    results.insert(results.end(), {o.score, o.x - o.w / 2, o.y - o.h / 2, o.x + o.w / 2, o.y + o.h / 2});
  }
  return {};
}

std::string YOLOv5::simulate(std::vector<float>& results) {
  results.insert(results.end(), {1, 1, 0, 0, 1, 1});
  return {};
}

}  // namespace ImageQuality
