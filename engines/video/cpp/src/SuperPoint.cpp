#include "SuperPoint.h"

#include <algorithm>
#include <cstring>

#include "StitchError.h"

namespace Retail {
namespace {

constexpr int kDescriptorSize = 256;

struct Candidate {
  int x;        // cell column
  int y;        // cell row
  float score;  // keypoint score
};

}  // namespace

SuperPoint::SuperPoint() { mOptions.lowPrecision = true; }

int SuperPoint::loadModel(const std::string& path) {
  if (const int code = createSession(path); code != OK) {
    return code;
  }
  if (mSession->inputs().size() != 1) {
    return INVALID_MODEL;
  }
  const nn::TensorInfo& input = mSession->inputs().front();
  const std::vector<std::int64_t>& s = input.shape;
  if (s.size() != 4 || s[0] != 1 || s[1] != 1 || s[2] < 1 || s[3] < 1 || !outputShape("keypoints") ||
      !outputShape("descriptors")) {
    return INVALID_MODEL;
  }
  mInputName = input.name;
  mHeight = static_cast<int>(s[2]);
  mWidth = static_cast<int>(s[3]);
  return OK;
}

void SuperPoint::initPreprocessor() {
  mPreprocessor.emplace(nn::PreprocessConfig{nn::PixelFormat::GRAY, nn::PixelFormat::GRAY, 0.0f, 1.0f / 255});
}

int SuperPoint::preprocess(const unsigned char* image, int width, int height) {
  return convertImage(image, width, height, CV_8UC1, mInputName);
}

int SuperPoint::getPoints(std::vector<cv::Point2f>& points, cv::Mat& descriptors, int width, int height,
                          int maxPoints, int border) const {
  const cv::Mat& scores = mOutputs.at("keypoints");
  const cv::Mat& features = mOutputs.at("descriptors");
  CV_Assert(scores.dims == 3 && scores.size[0] == 1 && scores.size[1] == mHeight && scores.size[2] == mWidth);
  CV_Assert(features.dims == 4 && features.size[0] == 1 && features.size[1] == mHeight &&
            features.size[2] == mWidth && features.size[3] == kDescriptorSize);
  // The caller's buffers are filled in place, never reallocated.
  CV_Assert(maxPoints >= 0 && points.capacity() >= static_cast<std::size_t>(maxPoints));
  CV_Assert(descriptors.rows == maxPoints && descriptors.cols == kDescriptorSize &&
            descriptors.type() == CV_32F && descriptors.isContinuous());
  points.clear();

  cv::Mat map(mHeight, mWidth, CV_32F);
  std::memcpy(map.data, scores.data, map.total() * sizeof(float));
  std::vector<Candidate> candidates;
  for (int y = border; y < mHeight - border; ++y) {
    for (int x = border; x < mWidth - border; ++x) {
      const float score = map.at<float>(y, x);
      if (score > scoreThreshold) {
        candidates.push_back({x, y, score});
      }
    }
  }
  std::stable_sort(candidates.begin(), candidates.end(),
                   [](const Candidate& a, const Candidate& b) { return a.score > b.score; });
  const float* rows = features.ptr<float>();
  for (const Candidate& c : candidates) {
    if (static_cast<int>(points.size()) >= maxPoints) {
      break;
    }
    if (!(map.at<float>(c.y, c.x) > scoreThreshold)) {
      continue;  // suppressed by a stronger neighbour
    }
    const float* descriptor = rows + (static_cast<std::size_t>(c.y) * mWidth + c.x) * kDescriptorSize;
    std::memcpy(descriptors.ptr<float>(static_cast<int>(points.size())), descriptor,
                kDescriptorSize * sizeof(float));
    points.emplace_back(static_cast<float>(c.x) * width / mWidth, static_cast<float>(c.y) * height / mHeight);
    const cv::Rect around = cv::Rect(c.x - border, c.y - border, 2 * border + 1, 2 * border + 1) &
                            cv::Rect(0, 0, mWidth, mHeight);
    map(around).setTo(0);
  }
  return static_cast<int>(points.size());
}

}  // namespace Retail
