#include "e2e/PanoramaCoverage.h"

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <limits>
#include <stdexcept>
#include <vector>

#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgproc.hpp>

namespace vantelle::e2e {
namespace {

constexpr double kReferencePxPerMm = 1.2;  // between the photo (0.8) and flow (1.6) panoramas' scales
constexpr double kMarginMm = 100;          // of scene around the swept range in the reference
constexpr double kColumnMm = 30;
constexpr double kRansacPx = 4;            // reference pixels, about 3 mm
constexpr int kMinInliers = 40;            // fewer: no registration at all
constexpr double kColumnSlackMm = 4;       // a column may sit this far from where the registration puts it
constexpr double kColumnSearchMm = 30;     // sideways, where it must not correlate better: less than a facing
constexpr double kMinShownShare = 0.5;     // of the swept height, in one run of rows, for a column to count
constexpr double kMinCorrelation = 0.8;    // of the shown column with the truth
constexpr int kFillLevel = 8;              // at most this bright in every channel: a panorama's black fill

cv::Matx33d matrix(const nlohmann::json& numbers) {
  cv::Matx33d m;
  for (int i = 0; i < 9; ++i) m.val[i] = numbers.at(i).get<double>();
  return m;
}

}  // namespace

SweptTruth sweptTruth(const std::filesystem::path& recording) {
  std::ifstream in(recording / "truth.json");
  if (!in) throw std::runtime_error("no " + (recording / "truth.json").string());
  const auto truth = nlohmann::json::parse(in);
  const auto& scene = truth.at("scene");
  if (scene.at("kind") != "shelf") throw std::runtime_error("the recording's scene is no generated shelf");
  const auto& camera = truth.at("camera");
  const double w = camera.at("width").get<double>() - 1, h = camera.at("height").get<double>() - 1;
  SweptTruth swept{shelfsim::Scene::shelf(truth.at("seed").get<std::uint64_t>(),
                                          {scene.at("width_mm").get<double>(), scene.at("height_mm").get<double>(),
                                           scene.at("pixels_per_mm").get<double>()}),
                   std::numeric_limits<double>::max(), std::numeric_limits<double>::lowest(),
                   std::numeric_limits<double>::lowest(), std::numeric_limits<double>::max()};
  for (const auto& frame : truth.at("frames")) {
    const cv::Matx33d scene_from_frame = matrix(frame.at("frame_from_scene")).inv();
    std::vector<cv::Point2d> corners = {{0, 0}, {w, 0}, {w, h}, {0, h}}, inScene;
    cv::perspectiveTransform(corners, inScene, scene_from_frame);
    swept.left_mm = std::min({swept.left_mm, inScene[0].x, inScene[3].x});
    swept.right_mm = std::max({swept.right_mm, inScene[1].x, inScene[2].x});
    swept.top_mm = std::max({swept.top_mm, inScene[0].y, inScene[1].y});
    swept.bottom_mm = std::min({swept.bottom_mm, inScene[2].y, inScene[3].y});
  }
  return swept;
}

Coverage panoramaCoverage(const cv::Mat& panorama, const SweptTruth& truth) {
  const double x0 = truth.left_mm - kMarginMm, y0 = truth.top_mm - kMarginMm;
  const cv::Matx33d reference_from_scene(kReferencePxPerMm, 0, -kReferencePxPerMm * x0,  //
                                         0, kReferencePxPerMm, -kReferencePxPerMm * y0,  //
                                         0, 0, 1);
  const cv::Size size(static_cast<int>((truth.right_mm - x0 + kMarginMm) * kReferencePxPerMm),
                      static_cast<int>((truth.bottom_mm - y0 + kMarginMm) * kReferencePxPerMm));
  cv::Mat reference, grey;
  cv::cvtColor(truth.scene.render(reference_from_scene, size), reference, cv::COLOR_BGR2GRAY);
  cv::cvtColor(panorama, grey, panorama.channels() == 4 ? cv::COLOR_BGRA2GRAY : cv::COLOR_BGR2GRAY);

  const auto orb = cv::ORB::create(6000);
  std::vector<cv::KeyPoint> kp, kr;
  cv::Mat dp, dr;
  orb->detectAndCompute(grey, cv::noArray(), kp, dp);
  orb->detectAndCompute(reference, cv::noArray(), kr, dr);
  Coverage coverage;
  const int columns = static_cast<int>(std::ceil((truth.right_mm - truth.left_mm) / kColumnMm));
  coverage.columns.assign(columns, '.');
  if (dp.empty() || dr.empty()) return coverage;
  std::vector<std::vector<cv::DMatch>> knn;
  cv::BFMatcher(cv::NORM_HAMMING).knnMatch(dp, dr, knn, 2);
  std::vector<cv::Point2f> from, to;
  for (const auto& m : knn) {
    if (m.size() == 2 && m[0].distance < 0.8f * m[1].distance) {
      from.push_back(kp[m[0].queryIdx].pt);
      to.push_back(kr[m[0].trainIdx].pt);
    }
  }
  if (from.size() < 4) return coverage;
  std::vector<unsigned char> inlier;
  const cv::Mat reference_from_panorama = cv::findHomography(from, to, cv::RANSAC, kRansacPx, inlier, 5000, 0.999);
  if (reference_from_panorama.empty()) return coverage;
  for (std::size_t i = 0; i < inlier.size(); ++i) coverage.inliers += inlier[i];
  if (coverage.inliers < kMinInliers) return coverage;

  // A column counts when the panorama shows it and shows the truth there: each column of the
  // registered panorama is matched against the reference, allowing the few pixels a sound stitch bends
  // by locally, so one column's lack of keypoints cannot hide it and a misplaced stretch cannot pass.
  // What the panorama shows is its alpha, or else all but its black fill (closed over dark content).
  cv::Mat shown, registered, registeredShown;
  if (panorama.channels() == 4) {
    cv::extractChannel(panorama, shown, 3);
  } else {
    std::vector<cv::Mat> channels;
    cv::split(panorama, channels);
    cv::Mat brightest = channels[0];
    for (const cv::Mat& channel : channels) brightest = cv::max(brightest, channel);
    cv::morphologyEx(brightest > kFillLevel, shown, cv::MORPH_CLOSE, cv::Mat::ones(9, 9, CV_8U));
  }
  cv::warpPerspective(grey, registered, reference_from_panorama, reference.size(), cv::INTER_LINEAR);
  cv::warpPerspective(shown, registeredShown, reference_from_panorama, reference.size(), cv::INTER_NEAREST);
  // Compared without lines as thin as the outlines a panorama may draw around its shots.
  cv::Mat plainReference;
  cv::medianBlur(reference, plainReference, 5);
  cv::medianBlur(registered, registered, 5);
  const int top = static_cast<int>((truth.top_mm - y0) * kReferencePxPerMm);
  const int bottom = static_cast<int>((truth.bottom_mm - y0) * kReferencePxPerMm);
  const int slack = static_cast<int>(kColumnSlackMm * kReferencePxPerMm);
  const int search = static_cast<int>(kColumnSearchMm * kReferencePxPerMm);
  for (int column = 0; column < columns; ++column) {
    const double left_mm = truth.left_mm + column * kColumnMm;
    const int left = static_cast<int>((left_mm - x0) * kReferencePxPerMm);
    const int right = static_cast<int>((std::min(left_mm + kColumnMm, truth.right_mm) - x0) * kReferencePxPerMm);
    if (right <= left) continue;
    // The longest run of rows the panorama shows across the whole column.
    int bestTop = 0, bestRows = 0;
    for (int y = top, runTop = top; y < bottom; ++y) {
      if (cv::countNonZero(registeredShown.row(y).colRange(left, right)) < right - left) {
        runTop = y + 1;
      } else if (y + 1 - runTop > bestRows) {
        bestRows = y + 1 - runTop;
        bestTop = runTop;
      }
    }
    if (bestRows < kMinShownShare * (bottom - top)) continue;
    const cv::Rect patch(left, bestTop, right - left, bestRows);
    // Searched sideways well beyond the slack: a column is tall and narrow, and the shelf edges running
    // across it correlate at any sideways shift, so a stretch stitched 10 or 20 mm off still correlates
    // highly where it lies. It counts only when it correlates best within the slack of its place.
    const cv::Rect around =
        (patch + cv::Point(-search, -slack) + cv::Size(2 * search, 2 * slack)) & cv::Rect({}, reference.size());
    cv::Mat score;
    cv::matchTemplate(plainReference(around), registered(patch), score, cv::TM_CCOEFF_NORMED);
    double atPlace = -1, elsewhere = -1;
    for (int i = 0; i < score.cols; ++i) {
      double best = 0;
      cv::minMaxLoc(score.col(i), nullptr, &best);
      double& side = std::abs(around.x + i - patch.x) <= slack ? atPlace : elsewhere;
      side = std::max(side, best);
    }
    if (atPlace >= kMinCorrelation && atPlace >= elsewhere) coverage.columns[column] = '#';
  }
  coverage.fraction = static_cast<double>(std::count(coverage.columns.begin(), coverage.columns.end(), '#')) / columns;
  return coverage;
}

}  // namespace vantelle::e2e
