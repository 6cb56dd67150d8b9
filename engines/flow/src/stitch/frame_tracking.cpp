#include "flow/src/stitch/frame_tracking.h"

#include <opencv2/features2d.hpp>
#include <opencv2/video/tracking.hpp>

namespace lindqor {
namespace {

// One detector for the process: detection keeps no state in the object between calls.
cv::ORB& orb_det() {
  static const cv::Ptr<cv::ORB> detector = cv::ORB::create(256, 1.2f, 8, 31, 0, 2, cv::ORB::HARRIS_SCORE, 31, 20);
  return *detector;
}

}  // namespace

void detectTrackPoints(Frame& frame) { orb_det().detect(frame.smallImage, frame.trackPoints); }

void measureMotion(const Frame& previous, Frame& frame) {
  frame.motion = cv::Point2f(0, 0);
  frame.moveDirection = 0;
  // A frame of another size than the one before cannot be tracked against it.
  if (previous.trackPoints.empty() || previous.smallImage.size() != frame.smallImage.size()) return;
  std::vector<cv::Point2f> start;
  cv::KeyPoint::convert(previous.trackPoints, start);
  std::vector<cv::Point2f> end;
  std::vector<unsigned char> status;
  cv::calcOpticalFlowPyrLK(previous.smallImage, frame.smallImage, start, end, status, cv::noArray(),
                           cv::Size(25, 25), 2,
                           cv::TermCriteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01), 0, 1e-4);
  cv::Point2f sum(0, 0);
  int tracked = 0;
  for (size_t i = 0; i < status.size(); ++i) {
    if (status[i] == 0) continue;
    sum += end[i] - start[i];
    ++tracked;
  }
  if (tracked == 0) return;
  // The thumbnail is upright but squeezed differently along each axis; scale each axis back.
  const cv::Size upright = uprightSize(frame);
  frame.motion = cv::Point2f(sum.x / tracked * upright.width / frame.smallImage.cols,
                             sum.y / tracked * upright.height / frame.smallImage.rows);
  frame.moveDirection = frame.motion.x > 0 ? 2 : frame.motion.x < 0 ? 1 : 0;
}

}  // namespace lindqor
