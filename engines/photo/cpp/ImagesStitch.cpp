#include "photo/cpp/ImagesStitch.h"

#include <algorithm>
#include <exception>
#include <string>

#include <opencv2/imgproc.hpp>

#include "photo/cpp/JWB/CvUtil.h"
#include "photo/cpp/LogInfo.h"
#include "photo/cpp/NumberText.h"
#include "photo/cpp/StitchResultCode.h"

namespace IMS {
namespace {

// No side of a frame may be smaller.
constexpr int kMinFrameSide = 11;
// The working frame is at most this wide.
constexpr int kWorkingWidth = 360;
// The hint box lies in a frame at most this wide.
constexpr int kHintWidth = 180;

// Starts a log line.
LogInfo& logLine() {
  LogInfo& log = *LogInfo::getInstance();
  return log << log.getTime() << " SDK_LOG ";
}

}  // namespace

ImagesStitch* ImagesStitch::getInstance() {
  static ImagesStitch* const instance = new ImagesStitch();
  return instance;
}

ImagesStitch::ImagesStitch(std::uint32_t seed) : m_seed(seed) { m_memory.random.seed(seed); }

int ImagesStitch::ImagesStitchInterface(const _INPUTDATA& in, _OUTPUTDATA& out) {
  if (in.width < kMinFrameSide || in.height < kMinFrameSide) return kStitchBadFrame;
  LogInfo& log = *LogInfo::getInstance();
  log.initConfig(in.logFilePath, in.logTimePrefix);
  logLine() << "ImagesStitchInterface action:" << in.action;
  log.logNewLine();

  m_working.release();
  if (ConvertImgBufferToMat(in, m_working) != kStitchOk || !fitsTheSeries(in.action, m_working.size())) {
    logLine() << "ImagesStitchInterface fails:" << static_cast<int>(kStitchBadFrame);
    log.logNewLine();
    log.closeConfig();
    return kStitchBadFrame;
  }

  int result = kStitchOk;
  try {
    result = RunCurrentFrame(in, m_internal);
    m_internal.validImage = m_tracker ? m_last_track : cv::Mat();
    m_internal.panorama = m_tracker && m_tracker->pano() ? m_tracker->pano()->getPanorama() : cv::Mat();
  } catch (const std::exception&) {
    result = kStitchException;
    m_internal.validImage.release();
    m_internal.panorama.release();
  }
  if (m_internal.panorama.empty()) {
    m_internal.bestPOV = -1;
    m_internal.bestPovListIndex = -1;
  } else {
    m_internal.bestPOV = m_tracker->pano()->getBestIndex();
    m_internal.bestPovListIndex = m_tracker->pano()->getBestListIndex();
  }
  outputValidImage(m_internal.validImage, m_internal);
  UpdateOutputData(out, m_internal);
  logResult(result, out);
  log.logNewLine();
  log.closeConfig();
  return result;
}

bool ImagesStitch::fitsTheSeries(int action, cv::Size working) const {
  if (action != TRACK && action != SNAP) return true;
  const std::optional<cv::Size> series = m_tracker ? m_tracker->workingSize() : std::nullopt;
  return !series || *series == working;
}

int ImagesStitch::ConvertImgBufferToMat(const _INPUTDATA& in, cv::Mat& out) {
  if (in.data == nullptr || in.width > kMaxFrameSide || in.height > kMaxFrameSide) return kStitchBadFrame;
  try {
    // Bytes B, G, R, A become channels R, G, B: the order the engine has always worked in.
    const cv::Mat bgra(in.height, in.width, CV_8UC4, const_cast<unsigned char*>(in.data));
    cv::cvtColor(bgra, out, cv::COLOR_BGRA2RGB);
    if (in.width > kWorkingWidth) {
      const double f = static_cast<float>(kWorkingWidth) / static_cast<float>(in.width);
      cv::resize(out, out, cv::Size(), f, f, cv::INTER_LINEAR_EXACT);
    }
  } catch (const std::exception&) {
    out.release();
    return kStitchBadFrame;
  }
  return kStitchOk;
}

int ImagesStitch::RunCurrentFrame(const _INPUTDATA& in, _OUTPUTDATA& internal) {
  internal.action = in.action;
  internal.frameId = -1;
  internal.homography.release();
  m_pixel_cor.clear();
  internal.pixelCor = nullptr;
  internal.pixelCorLen = 0;
  internal.logString.clear();

  if (in.action == RESET) {
    m_tracker.reset();
    m_memory.random.seed(m_seed);
    m_last_track.release();
    internal.logString = "SDK LOG:UnitImage is Reset.\n";
    return kStitchOk;
  }
  if (!m_tracker) m_tracker = std::make_unique<Tracker>(m_memory);
  m_tracker->clearHint();
  switch (in.action) {
    case TRACK:
      m_last_track = m_tracker->track(m_working, in.frameIndex, in.imageName);
      return m_last_track.empty() ? kStitchTrackingLost : kStitchOk;
    case SNAP: {
      const int result = m_tracker->snap(m_working, in.frameIndex, in.imageName, true);
      if (result == kStitchOk) updateValidSnapInfo(internal);
      return result;
    }
    case DELETE_LAST: {
      const int result = m_tracker->delLast();
      const Pano* pano = m_tracker->pano();
      internal.logString = "SDK LOG:UnitImage is Delete Last Image.\nCurrent snap frames size:" +
                           decimalText(pano ? pano->getFramesSize() : 0) +
                           ",Current bestpov:" + decimalText(pano ? pano->getBestListIndex() : -1) + "\n";
      return result;
    }
    case COMPLETE:
      updateStitchingInfo(internal);
      internal.logString = "SDK LOG:UnitImage is Complete.\n";
      return kStitchOk;
    default:
      return kStitchUnknownAction;
  }
}

void ImagesStitch::outputValidImage(const cv::Mat& validImage, _OUTPUTDATA& internal) const {
  if (validImage.empty() || !m_tracker || !m_tracker->hint()) {
    internal.isValidHintLines = 0;
    return;
  }
  const HintBox& hint = *m_tracker->hint();
  internal.isValidHintLines = 1;
  internal.hintLinesWidth = std::min(validImage.cols, kHintWidth);
  internal.hintLinesHeight = validImage.cols < kHintWidth
                                 ? validImage.rows
                                 : static_cast<int>(validImage.rows * static_cast<double>(kHintWidth) / validImage.cols);
  internal.p1x = hint.corners[0].x;
  internal.p1y = hint.corners[0].y;
  internal.p2x = hint.corners[1].x;
  internal.p2y = hint.corners[1].y;
  internal.p3x = hint.corners[2].x;
  internal.p3y = hint.corners[2].y;
  internal.p4x = hint.corners[3].x;
  internal.p4y = hint.corners[3].y;
  internal.overlap = hint.overlap;
  internal.status = hint.status;
}

void ImagesStitch::UpdateOutputData(_OUTPUTDATA& out, const _OUTPUTDATA& internal) {
  out.action = internal.action;
  out.panorama = internal.panorama;
  out.validImage = internal.validImage;
  out.isValidHintLines = internal.isValidHintLines;
  if (internal.isValidHintLines == 1) {
    out.hintLinesWidth = internal.hintLinesWidth;
    out.hintLinesHeight = internal.hintLinesHeight;
    out.p1x = internal.p1x;
    out.p1y = internal.p1y;
    out.p2x = internal.p2x;
    out.p2y = internal.p2y;
    out.p3x = internal.p3x;
    out.p3y = internal.p3y;
    out.p4x = internal.p4x;
    out.p4y = internal.p4y;
    out.overlap = internal.overlap;
    out.status = internal.status;
  }
  out.frameId = internal.frameId;
  out.homography = internal.homography;
  out.stitchingInfo = internal.stitchingInfo;
  out.logString = internal.logString;
  out.homo.fill(0);
  if (!internal.homography.empty()) {
    for (int i = 0; i < 9; ++i) out.homo[static_cast<size_t>(i)] = internal.homography.at<float>(i / 3, i % 3);
  }
  out.pixelCor = internal.pixelCor;
  out.pixelCorLen = internal.pixelCorLen;
  out.bestPOV = internal.bestPOV;
  out.bestPovListIndex = internal.bestPovListIndex;
}

void ImagesStitch::updateValidSnapInfo(_OUTPUTDATA& internal) {
  const Pano* pano = m_tracker->pano();
  if (!pano || pano->getFramesSize() == 0) return;
  const PanoFrame& shot = *pano->getFrames().back();
  internal.frameId = shot.m_index;
  internal.homography = shot.m_relative_homo.clone();
  if (shot.m_pixel_cor_len > 0) {
    m_pixel_cor.assign(shot.m_pixel_cor.get(), shot.m_pixel_cor.get() + shot.m_pixel_cor_len);
    internal.pixelCor = m_pixel_cor.data();
  }
  internal.pixelCorLen = static_cast<int32_t>(m_pixel_cor.size());
  internal.logString = "SDK LOG:UnitImage is Snap.\nCurrent snap frames size:" + decimalText(pano->getFramesSize()) +
                       ",Current UUID:" + shot.m_name + ",Current homography:" + shot.getRelativeHomoString() +
                       ",Current bestpov:" + decimalText(pano->getBestListIndex()) + "\n";
}

void ImagesStitch::updateStitchingInfo(_OUTPUTDATA& internal) const {
  const Pano* pano = m_tracker->pano();
  // Before the first shot there is no panorama: the text of a series without shots.
  internal.stitchingInfo = pano ? JWB::CvUtil::generateStitchingInfo(pano->getFrames(), pano->getBestListIndex())
                                : JWB::CvUtil::generateStitchingInfo({}, -1);
}

void ImagesStitch::logResult(int result, const _OUTPUTDATA& out) {
  LogInfo& log = logLine();
  if (out.action == TRACK && out.isValidHintLines == 1) {
    log << "ImagesStitchInterface TRACK res:" << result << " validHintLines" << " w/d:" << out.hintLinesWidth << "/"
        << out.hintLinesHeight << " points:" << out.p1x << "," << out.p1y << " " << out.p2x << "," << out.p2y << " "
        << out.p3x << "," << out.p3y << " " << out.p4x << "," << out.p4y << " ol:" << out.overlap
        << " s:" << out.status;
  } else if (out.action == TRACK) {
    log << "ImagesStitchInterface TRACK res:" << result << " invalidHintLines";
  } else if (out.action == SNAP) {
    log << "ImagesStitchInterface SNAP res:" << result << " OKImg:" << !out.validImage.empty()
        << " OKPano:" << !out.panorama.empty() << " f_id:" << out.frameId << " bestP:" << out.bestPOV
        << " pts_len:" << out.pixelCorLen << " homo:";
    for (size_t i = 0; i < out.homo.size(); ++i) {
      if (i > 0) log << ",";
      log << out.homo[i];
    }
  } else {
    log << "ImagesStitchInterface res:" << result;
  }
}

}  // namespace IMS
