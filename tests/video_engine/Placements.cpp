#include "Placements.h"

#include <algorithm>

#include "video/cpp/src/Camera.h"
#include "video/cpp/src/Pose.h"
#include "video/cpp/src/Utils.h"

namespace Retail::test {

int initFacade(Marvane& engine, bool gyroscope) {
  return engine.init("", "", "", gyroscope, !gyroscope, 1000, 1000, kPreview.width, kPreview.height,
                     kWorking.width, kWorking.height);
}

double cornerError(const cv::Matx33d& a, const cv::Matx33d& b) {
  double worst = 0;
  for (const cv::Point2d c : {cv::Point2d(0, 0), cv::Point2d(kWorking.width, 0),
                              cv::Point2d(kWorking.width, kWorking.height), cv::Point2d(0, kWorking.height)}) {
    const cv::Vec3d p = a * cv::Vec3d(c.x, c.y, 1);
    const cv::Vec3d q = b * cv::Vec3d(c.x, c.y, 1);
    worst = std::max(worst, cv::norm(cv::Point2d(p[0] / p[2] - q[0] / q[2], p[1] / p[2] - q[1] / q[2])));
  }
  return worst;
}

std::vector<cv::Matx33d> placements(const nlohmann::json& info, bool freeMode) {
  std::vector<cv::Matx33d> result;
  const Camera camera(kWorking.width, kWorking.height);
  for (const nlohmann::json& image : info["images"]) {
    cv::Matx33d H;
    if (freeMode) {
      for (int i = 0; i < 9; ++i) H.val[i] = image["homographyOfPano"][i];
    } else {
      Pose pose;
      for (int i = 0; i < 6; ++i) pose.mData[i] = image["pose"][i];
      H = Utils::findAbsoluteHomography(pose, camera, Pose{});
    }
    result.push_back(H);
  }
  return result;
}

PlacementErrors placementErrors(const ShelfWalk& walk, const video_replay::Replayer& replay,
                                const nlohmann::json& info, bool freeMode) {
  const std::vector<cv::Matx33d> H = placements(info, freeMode);
  std::vector<int> frames;  // of the shots stitched, in shot order
  for (const video_replay::StitchedShot& shot : replay.shots()) {
    if (shot.code == 0) frames.push_back(shot.frame);
  }
  PlacementErrors errors{std::vector<double>(H.size()), std::vector<double>(H.size())};
  for (std::size_t i = 1; i < H.size() && i < frames.size(); ++i) {
    errors.pairwise[i] = cornerError(H[i - 1].inv() * H[i], walk.workingBFromA(frames[i], frames[i - 1]));
    errors.chained[i] = cornerError(H[0].inv() * H[i], walk.workingBFromA(frames[i], frames[0]));
  }
  return errors;
}

}  // namespace Retail::test
