// Rendering a panorama of 20 keyframes of 720 x 1280 onto a canvas fitted to
// 4000 px, as composition does after fitting the canvas. Prints the median of
// the repetitions (with mean and spread) and the machine's core count.
#include <unistd.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <benchmark/benchmark.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/canvas.h"
#include "flow/src/stitch/panorama_rendering.h"

namespace {

constexpr int kKeyframes = 20;
constexpr std::size_t kMaxPanoWidth = 4000;
const cv::Size kKeyframe(720, 1280);

// Boxes on shelves with some grain, so that the JPEGs decode like camera frames.
cv::Mat shelfImage(int seed) {
  cv::RNG rng(seed);
  cv::Mat image(kKeyframe, CV_8UC3, cv::Scalar(200, 200, 200));
  for (int i = 0; i < 120; ++i) {
    const cv::Point corner(rng.uniform(0, kKeyframe.width), rng.uniform(0, kKeyframe.height));
    const cv::Size size(rng.uniform(20, 160), rng.uniform(40, 240));
    cv::rectangle(image, cv::Rect(corner, size),
                  cv::Scalar(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256)),
                  cv::FILLED);
  }
  cv::Mat grain(kKeyframe, CV_8UC3);
  rng.fill(grain, cv::RNG::NORMAL, 0, 6);
  return image + grain;
}

class Keyframes {
 public:
  Keyframes()
      : folder_(std::filesystem::temp_directory_path() /
                ("flow_geometry_bench_" + std::to_string(::getpid()))) {
    std::filesystem::create_directories(folder_);
    const std::vector<cv::Point2f> corners{{0, 0}, {720, 0}, {720, 1280}, {0, 1280}};
    for (int i = 0; i < kKeyframes; ++i) {
      paths_.push_back((folder_ / ("keyframe_" + std::to_string(i) + ".jpg")).string());
      cv::imwrite(paths_.back(), shelfImage(i), {cv::IMWRITE_JPEG_QUALITY, 90});
      // Half a keyframe of pan per step, with a little tilt and perspective.
      pano_from_kf_.push_back(
          (cv::Mat_<float>(3, 3) << 1, 0.01f, 360.0f * i, -0.005f, 1, 4.0f * i, 0.00001f, 0, 1));
    }
    if (lindqor::updateROI(pano_from_kf_, corners, kMaxPanoWidth) != 0)
      throw std::runtime_error("updateROI failed");
  }
  ~Keyframes() { std::filesystem::remove_all(folder_); }

  const std::vector<cv::Mat>& homographies() const { return pano_from_kf_; }
  const std::vector<std::string>& paths() const { return paths_; }

 private:
  std::filesystem::path folder_;
  std::vector<std::string> paths_;
  std::vector<cv::Mat> pano_from_kf_;
};

void BM_GeneratePanorama(benchmark::State& state) {
  static const Keyframes keyframes;
  cv::Mat pano;
  for (auto _ : state) {
    if (lindqor::generatePanorama(keyframes.homographies(), keyframes.paths(), pano,
                                  kMaxPanoWidth) != 0) {
      state.SkipWithError("generatePanorama failed");
      break;
    }
    benchmark::DoNotOptimize(pano.data);
  }
  state.counters["canvas_width"] = pano.cols;
  state.counters["canvas_height"] = pano.rows;
}
BENCHMARK(BM_GeneratePanorama)
    ->Unit(benchmark::kMillisecond)
    ->Repetitions(10)
    ->ReportAggregatesOnly(true)
    ->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::AddCustomContext("cores", std::to_string(std::thread::hardware_concurrency()));
  benchmark::AddCustomContext("opencv_threads", std::to_string(cv::getNumThreads()));
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
