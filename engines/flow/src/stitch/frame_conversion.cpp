#include "flow/src/stitch/frame_conversion.h"

#include <algorithm>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <exception>

#include <opencv2/imgproc.hpp>

namespace lindqor {
namespace {

constexpr int64_t kThumbnailSide = 240;

// The thumbnail's size before it is turned: the longer side of the frame maps to 240 rows or
// columns across, so a landscape frame gives a portrait thumbnail that turns upright.
cv::Size thumbnailSize(int64_t width, int64_t height) {
  if (width > height) return {static_cast<int>(height * kThumbnailSide / width), static_cast<int>(kThumbnailSide)};
  return {static_cast<int>(kThumbnailSide), static_cast<int>(width * kThumbnailSide / height)};
}

bool isYuv(const FrameDataInput& input) { return input.bufferFormat == 0 || input.bufferFormat == 1; }

// The grey level that OpenCV's B, G, R decoding of a video-range YUV pixel followed by its grey
// conversion gives, for each luma value: the chroma terms cancel in the grey weights.
const cv::Mat& greyFromLuma() {
  static const cv::Mat table = [] {
    cv::Mat lut(1, 256, CV_8U);
    for (int y = 0; y < 256; ++y) lut.at<uchar>(y) = cv::saturate_cast<uchar>((y - 16) * 1.164);
    return lut;
  }();
  return table;
}

// The grey thumbnail before it is turned: from the luma plane alone for YUV, which spares
// decoding the whole frame.
cv::Mat greyThumbnail(const FrameDataInput& input, cv::Size size) {
  cv::Mat thumbnail;
  if (isYuv(input)) {
    cv::resize(cv::Mat(input.height, input.width, CV_8UC1, input.buffer), thumbnail, size, 0.0, 0.0,
               cv::INTER_LINEAR);
    cv::LUT(thumbnail, greyFromLuma(), thumbnail);
  } else {
    cv::resize(cv::Mat(input.height, input.width, CV_8UC3, input.buffer), thumbnail, size, 0.0, 0.0,
               cv::INTER_LINEAR);
    cv::cvtColor(thumbnail, thumbnail, cv::COLOR_BGR2GRAY);
  }
  return thumbnail;
}

// A format the engine reads, in sizes its images can hold.
bool readable(const FrameDataInput& input) {
  const bool yuv = isYuv(input);
  if (!yuv && input.bufferFormat != 4) return false;
  if (input.width < 1 || input.height < 1) return false;
  // 4:2:0 chroma covers 2 x 2 pixels; the YUV rows and each row's bytes must fit an int.
  if (yuv && (input.width % 2 != 0 || input.height % 2 != 0)) return false;
  const int64_t rows = yuv ? int64_t{input.height} * 3 / 2 : input.height;
  const int64_t row_bytes = yuv ? input.width : int64_t{input.width} * 3;
  return rows <= INT_MAX && row_bytes <= INT_MAX;
}

void copyPath(char (&dst)[256], const std::string& src) {
  const size_t n = std::min(src.size(), sizeof(dst) - 1);
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
}

}  // namespace

int convertFrameDataInputToFrame(const FrameDataInput* input, Frame& frame) {
  if (input == nullptr) return -1;
  frame.index = -1;
  frame.timestamp = input->timestamp;
  frame.orientation = input->orientation;
  frame.width = input->width;
  frame.height = input->height;
  if (input->buffer == nullptr || !readable(*input)) return -1;
  const cv::Size small = thumbnailSize(input->width, input->height);
  if (small.width < 1 || small.height < 1) return -1;
  try {
    frame.smallImage = greyThumbnail(*input, small);
    if (frame.orientation == 90) cv::rotate(frame.smallImage, frame.smallImage, cv::ROTATE_90_CLOCKWISE);
  } catch (const std::exception&) {  // OpenCV's refusals and allocation failures alike
    return -1;
  }
  return 0;
}

int decodeFrameImage(const FrameDataInput& input, Frame& frame) {
  if (!frame.image.empty()) return 0;
  try {
    if (isYuv(input)) {
      // Read in place: the conversion writes a new image, so no pixel of the caller's is kept.
      const cv::Mat yuv(input.height + input.height / 2, input.width, CV_8UC1, input.buffer);
      cv::cvtColor(yuv, frame.image, input.bufferFormat == 1 ? cv::COLOR_YUV2BGR_NV12 : cv::COLOR_YUV2BGR_NV21);
    } else {
      frame.image = cv::Mat(input.height, input.width, CV_8UC3, input.buffer).clone();
    }
  } catch (const std::exception&) {
    frame.image.release();
    return -1;
  }
  return 0;
}

int convertFrameToFrameDataOutput(const Frame& frame, FrameDataOutput* output) {
  if (output == nullptr) return -1;
  output->isKeyframe = frame.isKeyframe;
  output->quality = 0;
  output->moveDirection = frame.moveDirection;
  copyPath(output->localPath, frame.localPath);
  copyPath(output->compressedPath, frame.compressedPath);
  output->numberOfBoxes = static_cast<int32_t>(frame.units.size());
  if (frame.units.empty()) {
    std::free(output->boxes);
    output->boxes = nullptr;
    return 0;
  }
  auto* boxes = static_cast<float*>(std::realloc(output->boxes, frame.units.size() * 4 * sizeof(float)));
  if (boxes == nullptr) {
    output->numberOfBoxes = 0;
    return -1;
  }
  output->boxes = boxes;
  const cv::Size upright = uprightSize(frame);
  const auto w = static_cast<float>(upright.width);
  const auto h = static_cast<float>(upright.height);
  for (const Unit& unit : frame.units) {
    *boxes++ = unit.x / w;
    *boxes++ = unit.y / h;
    *boxes++ = unit.w / w;
    *boxes++ = unit.h / h;
  }
  return 0;
}

}  // namespace lindqor
