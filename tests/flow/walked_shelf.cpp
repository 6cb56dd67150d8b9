#include "walked_shelf.h"

#include <algorithm>

namespace flowtest {
namespace {

// Where frame k's view reaches across the front plane, scene millimetres, left then right.
std::pair<double, double> viewAcross(const shelfsim::Simulation& simulation, int k) {
  const cv::Matx33d scene_from_frame = simulation.frame(k).frame_from_scene.inv();
  const double width = simulation.camera().width;
  const double middle = simulation.camera().height / 2.0;
  const auto across = [&](double x) {
    const cv::Vec3d p = scene_from_frame * cv::Vec3d(x, middle, 1.0);
    return p[0] / p[2];
  };
  const double a = across(-0.5), b = across(width - 0.5);
  return {std::min(a, b), std::max(a, b)};
}

}  // namespace

double walkedShelfCoverage(const shelfsim::Simulation& simulation, const std::vector<int>& keyframes) {
  double swept_left = HUGE_VAL, swept_right = -HUGE_VAL;
  for (int k = 0; k < simulation.frameCount(); ++k) {
    const auto [left, right] = viewAcross(simulation, k);
    swept_left = std::min(swept_left, left);
    swept_right = std::max(swept_right, right);
  }
  std::vector<std::pair<double, double>> shown;
  for (const int k : keyframes) shown.push_back(viewAcross(simulation, k));
  std::sort(shown.begin(), shown.end());
  double covered = 0.0, reached = swept_left;
  for (const auto& [left, right] : shown) {
    const double from = std::max(left, reached);
    const double to = std::min(right, swept_right);
    if (to > from) covered += to - from;
    reached = std::max(reached, right);
  }
  return covered / (swept_right - swept_left);
}

std::vector<shelfsim::Placement> judgeKeyframePairs(const shelfsim::Simulation& simulation,
                                                    const std::vector<int>& keyframes,
                                                    const std::vector<cv::Matx33d>& pano_from_kf,
                                                    double working_scale) {
  std::vector<shelfsim::Placement> verdicts;
  shelfsim::PlacementCriteria criteria;
  criteria.working_scale = working_scale;
  for (size_t i = 1; i < keyframes.size() && i < pano_from_kf.size(); ++i) {
    const cv::Matx33d previous_from_current = pano_from_kf[i - 1].inv() * pano_from_kf[i];
    verdicts.push_back(
        shelfsim::judgePlacement(simulation, keyframes[i], keyframes[i - 1], previous_from_current, criteria));
  }
  return verdicts;
}

}  // namespace flowtest
