// video_bench: times the video engine's track and stitch on a simulated pan with the video screen's
// settings (free mode, gravity, 180 x 320 working size, 2000 x 2000 panorama), and sets the finished
// panorama beside cv::Stitcher in SCANS mode on the same shots: time, and the shots' corner error
// against the ground truth after one fitted global alignment (bench_support's comparison).
#include <algorithm>
#include <charconv>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <numeric>
#include <optional>
#include <string>
#include <string_view>
#include <tuple>
#include <vector>

#include <fmt/format.h>
#include <nlohmann/json.hpp>
#include <opencv2/calib3d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>
#include <opencv2/stitching.hpp>

#include "peer_comparison.h"
#include "shelfsim/simulation.h"
#include "video_replay/replayer.h"

namespace {

namespace fs = std::filesystem;

constexpr int kWorkingWidth = 180;
constexpr int kWorkingHeight = 320;
constexpr int kPano = 2000;
constexpr double kDistanceMm = 500;

struct Options {
  int previewWidth = 720;
  int previewHeight = 1280;
  int shots = 10;
  fs::path out = "video_bench_out";
};

int positive(std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  return ec == std::errc() && end == text.data() + text.size() && value > 0 ? value : 0;
}

// Flags: --out DIR, --shots N, --preview WxH; nullopt for anything else.
std::optional<Options> parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) return std::nullopt;
    const std::string_view value = argv[i + 1];
    if (flag == "--out") {
      options.out = value;
    } else if (flag == "--shots") {
      options.shots = positive(value);
    } else if (flag == "--preview" && value.find('x') != std::string_view::npos) {
      options.previewWidth = positive(value.substr(0, value.find('x')));
      options.previewHeight = positive(value.substr(value.find('x') + 1));
    } else {
      return std::nullopt;
    }
  }
  if (options.shots < 2 || options.previewWidth <= 0 || options.previewHeight <= 0) return std::nullopt;
  return options;
}

double percentile(std::vector<double> values, double p) {
  if (values.empty()) return 0;
  std::sort(values.begin(), values.end());
  return values[std::min(values.size() - 1, static_cast<std::size_t>(p * values.size()))];
}

std::vector<cv::Point2d> corners(cv::Size size) {
  return {{0, 0}, {double(size.width), 0}, {double(size.width), double(size.height)}, {0, double(size.height)}};
}

cv::Point2d project(const cv::Matx33d& H, const cv::Point2d& p) {
  const cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
  return {v[0] / v[2], v[1] / v[2]};
}

// The four corners of an image of `size`, as the corner comparison takes them.
std::vector<cv::Point2f> cornersOf(cv::Size size) {
  std::vector<cv::Point2f> result;
  for (const cv::Point2d& c : corners(size)) result.emplace_back(c);
  return result;
}

std::vector<cv::Point2f> placed(const cv::Matx33d& H, cv::Size size) {
  std::vector<cv::Point2f> result;
  for (const cv::Point2d& c : corners(size)) result.emplace_back(project(H, c));
  return result;
}

// The non-black part of a BGR panorama.
cv::Mat cropped(const cv::Mat& bgr) {
  cv::Mat gray;
  cv::cvtColor(bgr, gray, cv::COLOR_BGR2GRAY);
  std::vector<cv::Point> points;
  cv::findNonZero(gray, points);
  return points.empty() ? bgr : bgr(cv::boundingRect(points)).clone();
}

}  // namespace

int main(int argc, char** argv) {
  const std::optional<Options> parsed = parseOptions(argc, argv);
  if (!parsed) {
    fmt::print(stderr, "usage: video_bench [--out DIR] [--shots N >= 2] [--preview WxH, 9:16, default 720x1280]\n");
    return 2;
  }
  const Options& options = *parsed;
  fs::remove_all(options.out);
  fs::create_directories(options.out);
  const fs::path task = options.out / "task";

  // A pan to the right that stops at every shot target: 125 mm (60 working pixels) apart.
  const shelfsim::CameraSpec camera{options.previewWidth, options.previewHeight, 30.0, 0.0};
  const double stepMm = 60 * kDistanceMm / std::sqrt(double(kWorkingWidth) * kWorkingHeight);
  const auto at = [&](double x) { return shelfsim::Pose{x, 600, kDistanceMm, 0, 0, 0}; };
  std::vector<shelfsim::Waypoint> legs{{at(300), 0.1, 1.0}};
  for (int k = 1; k < options.shots; ++k) legs.push_back({at(300 + k * stepMm), 1.5, 1.0});
  double seconds = 0;
  for (const auto& leg : legs) seconds += leg.move_s + leg.hold_s;
  const shelfsim::Simulation simulation(shelfsim::Scene::shelf(5, {2000.0 + options.shots * stepMm, 1200.0, 2.0}),
                                        camera, shelfsim::CameraPath(at(300), legs, {}, 5),
                                        static_cast<int>(seconds * camera.fps) + 1, 5);
  std::vector<video_replay::SensorSample> samples;
  for (const shelfsim::MotionSample& m : simulation.motion())
    samples.push_back(video_replay::sensorSample(m.t_s, m.gravity_g, m.attitude, false));

  video_replay::Replayer replay(std::move(samples), {3, kPano, kPano});
  Marvane& engine = replay.engine();
  if (engine.init("", "", "", false, true, kPano, kPano, options.previewWidth, options.previewHeight, kWorkingWidth,
                  kWorkingHeight) != 0 ||
      engine.start(task.string(), true) != 0) {
    fmt::print(stderr, "video_bench: the engine does not start\n");
    return 1;
  }
  for (int i = 0; i < simulation.frameCount(); ++i) {
    replay.feed(i, simulation.frame(i).t_s, [&] { return simulation.renderNv12(simulation.frame(i)); });
  }
  engine.stop();

  std::vector<double> trackMs, stitchMs;
  for (const auto& f : replay.frames()) trackMs.push_back(f.seconds * 1000);
  const auto& shots = replay.shots();
  for (std::size_t i = 1; i < shots.size(); ++i) stitchMs.push_back(shots[i].seconds * 1000);
  const double engineStitchTotal =
      std::accumulate(shots.begin(), shots.end(), 0.0, [](double sum, const auto& s) { return sum + s.seconds; });

  // Ground truth and the engine's placements, in preview pixels: each shot's corners in shot 0.
  const cv::Size preview(options.previewWidth, options.previewHeight);
  std::vector<std::vector<cv::Point2f>> truth;
  std::vector<std::vector<cv::Point2f>> enginePlaced;
  const nlohmann::json info = nlohmann::json::parse(std::ifstream(task / "info.json"));
  const double s = double(kWorkingWidth) / options.previewWidth;
  const cv::Matx33d working_from_preview(s, 0, s, 0, s, 0, 0, 0, 1);
  std::vector<cv::Mat> images;
  std::vector<int> added;  // frames of the shots the engine added
  for (const auto& shot : shots) {
    if (shot.code == 0) {
      added.push_back(shot.frame);
      images.push_back(cv::imread(shot.path));
    }
  }
  for (std::size_t i = 0; i < added.size(); ++i) {
    truth.push_back(placed(simulation.frameBFromFrameA(added[i], added[0]), preview));
    cv::Matx33d pano_from_working;
    for (int k = 0; k < 9; ++k) pano_from_working.val[k] = info["images"][i]["homographyOfPano"][k];
    enginePlaced.push_back(placed(pano_from_working * working_from_preview, preview));
  }
  const auto [engineMedian, engineMax] = bench::cornerErrors(enginePlaced, truth);

  // cv::Stitcher in SCANS mode on the same shot files.
  cv::Ptr<cv::Stitcher> scans = cv::Stitcher::create(cv::Stitcher::SCANS);
  cv::Mat scansPano;
  const auto scansStart = std::chrono::steady_clock::now();
  const cv::Stitcher::Status status = scans->stitch(images, scansPano);
  const double scansSeconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - scansStart).count();
  double scansMedian = 0;
  double scansMax = 0;
  std::vector<int> used;
  if (status == cv::Stitcher::OK) {
    // The peer registers at its working scale; its cameras place corners at that scale.
    std::vector<cv::Point2f> scaled = cornersOf(preview);
    for (cv::Point2f& c : scaled) c *= static_cast<float>(scans->workScale());
    const std::vector<std::vector<cv::Point2f>> theirs = bench::peerPlacedCorners(*scans, scaled, used);
    std::vector<std::vector<cv::Point2f>> theirTruth;
    for (int j : used) theirTruth.push_back(truth[static_cast<std::size_t>(j)]);
    std::tie(scansMedian, scansMax) = bench::cornerErrors(theirs, theirTruth);
  }

  // The two panoramas side by side, at one height.
  cv::Mat enginePano;
  cv::cvtColor(cv::Mat(kPano, kPano, CV_8UC4, const_cast<std::uint8_t*>(replay.pano().data())), enginePano,
               cv::COLOR_RGBA2BGR);
  enginePano = cropped(enginePano);
  if (!scansPano.empty()) {
    scansPano = cropped(scansPano);
    cv::resize(scansPano, scansPano,
               cv::Size(scansPano.cols * enginePano.rows / scansPano.rows, enginePano.rows));
    cv::Mat both;
    cv::hconcat(std::vector<cv::Mat>{enginePano, cv::Mat(enginePano.rows, 20, CV_8UC3, cv::Scalar::all(255)), scansPano},
                both);
    cv::imwrite((options.out / "panorama_vs_scans.png").string(), both);
  }

  fmt::print("video engine, {} shots ({} refused), preview {}x{}, working {}x{}, panorama {}x{}\n", added.size(),
             shots.size() - added.size(), options.previewWidth, options.previewHeight, kWorkingWidth, kWorkingHeight,
             kPano, kPano);
  fmt::print("  track:  median {:.2f} ms, p90 {:.2f} ms over {} frames (target: median <= 2 ms)\n",
             bench::median(trackMs), percentile(trackMs, 0.9), trackMs.size());
  fmt::print("  stitch: median {:.1f} ms over stitches 2-{} (target: <= 80 ms), {:.0f} ms for all\n",
             bench::median(stitchMs), stitchMs.size() + 1, engineStitchTotal * 1000);
  fmt::print("  corner error after one fitted homography: median {:.2f} px, max {:.2f} px (preview pixels)\n",
             engineMedian, engineMax);
  if (status == cv::Stitcher::OK) {
    fmt::print("cv::Stitcher SCANS on the same shots: {} of {} shots, {:.0f} ms ({:.1f} x the engine's stitches)\n",
               used.size(), added.size(), scansSeconds * 1000, scansSeconds / engineStitchTotal);
    fmt::print("  corner error after one fitted homography: median {:.2f} px, max {:.2f} px (preview pixels)\n",
               scansMedian, scansMax);
  } else {
    fmt::print("cv::Stitcher SCANS failed with status {} after {:.0f} ms\n", static_cast<int>(status),
               scansSeconds * 1000);
  }
  fmt::print("panoramas side by side: {}\n", (options.out / "panorama_vs_scans.png").string());
  return 0;
}
