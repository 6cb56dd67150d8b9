// Whole runs through the exported functions, one table: real photographs of shelves that must
// compose (each pair where an independent fit on the full-size photographs puts it) beside the
// hard stretches of simulated shelves that must be refused or come out right by the truth.
#include <algorithm>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/lindqor_api.h"
#include "shelfsim/nv12.h"
#include "stitcher_test_support.h"
#include "walked_shelf.h"

namespace flowtest {
namespace {

namespace fs = std::filesystem;

const fs::path kRealSets = fs::path(VANTELLE_SHARED_DATA_DIR) / "real";

// What a run is fed, and what says whether its result is right.
struct Feed {
  std::vector<cv::Mat> nv12;            // the phone's landscape frames, orientation 90
  std::vector<int64_t> milliseconds;    // their timestamps
  std::vector<cv::Mat> upright;         // real: the photographs as the engine turns them upright
  std::optional<shelfsim::Simulation> truth;  // simulated: the recording
};

// Photographs fed one a second, each as the frame of a phone held so that it shows them upright
// when turned by `turn` (a landscape photograph comes from a phone held sideways).
Feed photographs(const std::vector<fs::path>& files, bool turn) {
  Feed feed;
  for (const fs::path& file : files) {
    cv::Mat image = cv::imread(file.string());
    if (turn) cv::rotate(image, image, cv::ROTATE_90_CLOCKWISE);
    feed.nv12.push_back(shelfsim::nv12FromBgr(image));
    feed.milliseconds.push_back(1000 * static_cast<int64_t>(feed.upright.size()));
    feed.upright.push_back(image);
  }
  return feed;
}

// The photographs of a set whose names end in `suffix`, in name order; none when absent.
std::vector<fs::path> setFiles(const std::string& set, const std::string& suffix) {
  std::vector<fs::path> files;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(kRealSets / set, error)) {
    const std::string name = entry.path().filename().string();
    if (name.size() > suffix.size() && name.ends_with(suffix) && !name.starts_with("reference")) {
      files.push_back(entry.path());
    }
  }
  std::sort(files.begin(), files.end());
  return files;
}

Feed simulated(const shelfsim::Simulation& simulation) {
  Feed feed;
  const ShelfPan pan(simulation);
  for (int k = 0; k < pan.size(); ++k) {
    feed.nv12.push_back(pan.nv12(k));
    feed.milliseconds.push_back(static_cast<int64_t>(std::llround(simulation.frame(k).t_s * 1000)));
  }
  feed.truth.emplace(simulation);
  return feed;
}

// SIFT features of a photograph at its full size.
struct Features {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
};

Features siftOf(const cv::Mat& image) {
  Features f;
  cv::SIFT::create()->detectAndCompute(image, cv::noArray(), f.keypoints, f.descriptors);
  return f;
}

// previous_from_current between two upright photographs by SIFT on their full size, ratio test
// and RANSAC, and the current photograph's points it fits.
struct IndependentFit {
  cv::Matx33d previous_from_current;
  std::vector<cv::Point2f> inliers;
};

IndependentFit independentFit(const Features& previous, const Features& current) {
  std::vector<std::vector<cv::DMatch>> neighbours;
  cv::BFMatcher().knnMatch(current.descriptors, previous.descriptors, neighbours, 2);
  std::vector<cv::Point2f> from, to;
  for (const auto& n : neighbours) {
    if (n.size() < 2 || n[0].distance >= 0.75f * n[1].distance) continue;
    from.push_back(current.keypoints[n[0].queryIdx].pt);
    to.push_back(previous.keypoints[n[0].trainIdx].pt);
  }
  IndependentFit fit;
  cv::Mat mask;
  const cv::Mat H = cv::findHomography(from, to, cv::RANSAC, 3.0, mask, 5000, 0.999);
  if (H.empty()) return fit;
  fit.previous_from_current = cv::Matx33d(H);
  for (int i = 0; i < mask.rows; ++i) {
    if (mask.at<uchar>(i)) fit.inliers.push_back(from[i]);
  }
  return fit;
}

// How far (median, feature-image pixels) the delivered step puts the points the independent fit
// rests on from where that fit puts them.
double medianFromIndependentFit(const cv::Matx33d& previous_from_current, const IndependentFit& fit,
                                double feature_scale) {
  std::vector<cv::Point2f> ours, theirs;
  cv::perspectiveTransform(fit.inliers, ours, cv::Mat(previous_from_current));
  cv::perspectiveTransform(fit.inliers, theirs, cv::Mat(fit.previous_from_current));
  std::vector<double> distances;
  for (size_t i = 0; i < ours.size(); ++i) distances.push_back(cv::norm(ours[i] - theirs[i]) * feature_scale);
  std::nth_element(distances.begin(), distances.begin() + distances.size() / 2, distances.end());
  return distances[distances.size() / 2];
}

// How far (feature-image pixels) a pair may be from the independent fit: the facings of these
// shelves stand at depths that a robot's step shifts by 10 to 50 px against each other, so two
// fits that follow different facings lie a few pixels apart over the other's points.
constexpr double kFewPixels = 5.0;

enum class Expect {
  Composes,          // a panorama of every photograph, each pair where the independent fit puts it
  RefusedOrCorrect,  // 603 or 607, or a panorama whose every pair the truth places
  Refused,           // 603 or 607 (the truth holds no single shelf)
};

struct Row {
  const char* what;
  std::function<std::optional<Feed>()> feed;  // none: the material is missing
  Expect expect;
};

shelfsim::SimulationSpec hardStretch(std::uint64_t seed) {
  shelfsim::SimulationSpec spec;
  spec.seed = seed;
  spec.scene = {3000.0, 1600.0, 1.0};
  spec.camera = {360, 640, 15.0, 0.0};  // a 4 s pan in 60 frames
  spec.frames = 60;
  return spec;
}

shelfsim::SimulationSpec inDepth(shelfsim::SimulationSpec spec) {
  spec.scene = {3000.0, 2200.0, 1.0, shelfsim::kShelfDepth, 3};
  spec.path = shelfsim::PathKind::Walk;
  spec.distance_mm = 1000;
  return spec;
}

std::optional<Feed> realSet(const std::string& set, const std::string& suffix, bool turn) {
  const std::vector<fs::path> files = setFiles(set, suffix);
  if (files.empty()) return std::nullopt;
  return photographs(files, turn);
}

std::optional<Feed> facadePair(const std::string& pair) {
  const fs::path folder = kRealSets / "facades_spw_parallax_pairs";
  if (!fs::exists(folder / (pair + "_l.jpg"))) return std::nullopt;
  return photographs({folder / (pair + "_l.jpg"), folder / (pair + "_r.jpg")}, true);
}

TEST(RealAndHardShelves, RealShelvesComposeHardStretchesAreRefusedOrRight) {
#if defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "registration, not synchronisation; minutes under ThreadSanitizer";
#endif
  const Row rows[] = {
      {"REFILLS run 1 (robot)", [] { return realSet("shelf_refills_robot_run1_detergent_bottles", "_rgb.png", true); },
       Expect::Composes},
      {"REFILLS run 2 (robot)", [] { return realSet("shelf_refills_robot_run2_dishwasher_finish", "_rgb.png", true); },
       Expect::Composes},
      {"REFILLS run 3 (robot)", [] { return realSet("shelf_refills_robot_run3_dishwasher_denkmit", "_rgb.png", true); },
       Expect::Composes},
      {"REFILLS run 4 (robot)", [] { return realSet("shelf_refills_robot_run4_dishwasher_somat", "_rgb.png", true); },
       Expect::Composes},
      {"bookshelf (hand-held)", [] { return realSet("bookshelf_books3", ".png", false); }, Expect::Composes},
      {"facade pair 18", [] { return facadePair("pair18"); }, Expect::Composes},
      {"facade pair 31 (trees in front)", [] { return facadePair("pair31"); }, Expect::Composes},
      {"facade pair 33", [] { return facadePair("pair33"); }, Expect::Composes},
      {"facade pair 40 (bicycles, people)", [] { return facadePair("pair40"); }, Expect::Composes},
      {"facade pair 42 (fence in front)", [] { return facadePair("pair42"); }, Expect::Composes},
      {"a passer-by, seed 1",
       [] {
         auto spec = hardStretch(1);
         spec.passer_by = {1.0, 2.5};
         return std::optional(simulated(shelfsim::Simulation(spec)));
       },
       Expect::RefusedOrCorrect},
      {"a passer-by, seed 2",
       [] {
         auto spec = hardStretch(2);
         spec.passer_by = {1.0, 2.5};
         return std::optional(simulated(shelfsim::Simulation(spec)));
       },
       Expect::RefusedOrCorrect},
      {"a passer-by, seed 3",
       [] {
         auto spec = hardStretch(3);
         spec.passer_by = {0.5, 2.5};
         return std::optional(simulated(shelfsim::Simulation(spec)));
       },
       Expect::RefusedOrCorrect},
      {"a passer-by before a shelf in depth, seed 4",
       [] {
         auto spec = inDepth(hardStretch(4));
         spec.passer_by = {1.0, 2.5};
         return std::optional(simulated(shelfsim::Simulation(spec)));
       },
       Expect::RefusedOrCorrect},
      {"a blank stretch, seed 4",
       [] { return std::optional(simulated(shelfsim::Simulation([] {
         auto spec = hardStretch(4);
         spec.blank_band = {1200, 700};
         return spec;
       }()))); },
       Expect::RefusedOrCorrect},
      {"a blank stretch, seed 5",
       [] { return std::optional(simulated(shelfsim::Simulation([] {
         auto spec = hardStretch(5);
         spec.blank_band = {1400, 800};
         return spec;
       }()))); },
       Expect::RefusedOrCorrect},
      {"an empty bay in a shelf in depth, seed 6",
       [] { return std::optional(simulated(shelfsim::Simulation([] {
         auto spec = inDepth(hardStretch(6));
         spec.blank_band = {1200, 900};
         return spec;
       }()))); },
       Expect::RefusedOrCorrect},
      {"a cut to another shelf",
       [] {
         const shelfsim::CameraSpec camera{360, 640, 30.0, 0.0};
         const shelfsim::Pose step{30, 0.6, -0.8, -0.0005, 0.0, 0.0004};
         ShelfPan pan(shelfsim::Scene::shelf(31, {3000.0, 1600.0, 1.0}), camera, {300, 800, 800, 0.02, 0.01, -0.01},
                      step, 12);
         pan.append(ShelfPan(shelfsim::Scene::shelf(32, {3000.0, 1600.0, 1.0}), camera, {1200, 700, 800}, step, 12));
         Feed feed;
         for (int k = 0; k < pan.size(); ++k) {
           feed.nv12.push_back(pan.nv12(k));
           feed.milliseconds.push_back(k * 1000 / 30);
         }
         return std::optional(feed);
       },
       Expect::Refused},
  };
  const std::string config = configJson();
  for (const Row& row : rows) {
    SCOPED_TRACE(row.what);
    const std::optional<Feed> feed = row.feed();
    if (!feed) {
      std::printf("[ SKIPPED  ] %s: no photographs in %s\n", row.what, kRealSets.c_str());
      continue;
    }
    CallbackLog::clear();
    const ScratchFolder scratch;
    const StitcherHandle handle =
        initStitcherFromBuffer(reinterpret_cast<const unsigned char*>(config.data()), config.size(),
                               scratch.path().c_str(), CallbackLog::onReset, CallbackLog::onResult, CallbackLog::onError);
    ASSERT_NE(handle, nullptr);
    ASSERT_EQ(startStitcher(handle, 1.0f), 0);
    std::vector<int> keyframes;
    for (size_t k = 0; k < feed->nv12.size(); ++k) {
      const FrameDataInput input = nv12Input(feed->nv12[k], feed->milliseconds[k]);
      Answer answer;
      processFrame(handle, &input, &answer.record);
      if (answer.record.isKeyframe) keyframes.push_back(static_cast<int>(k));
    }
    ASSERT_EQ(stopStitcher(handle), 0);
    ASSERT_EQ(releaseStitcher(handle), 0);
    const std::vector<Delivered> results = CallbackLog::results();
    const std::vector<int> codes = CallbackLog::codes();
    EXPECT_EQ(results.size() + codes.size(), 1u);
    std::printf("    %s: %zu keyframes of %zu frames, %s\n", row.what, keyframes.size(), feed->nv12.size(),
                codes.empty() ? "composed" : ("refused with " + std::to_string(codes.front())).c_str());
    if (row.expect == Expect::Composes) {
      EXPECT_TRUE(codes.empty()) << "refused with " << (codes.empty() ? 0 : codes.front());
      EXPECT_EQ(keyframes.size(), feed->nv12.size()) << "every photograph is a keyframe";
      if (results.empty()) continue;
      const std::vector<cv::Matx33d>& pano_from_kf = results.front().homographies;
      ASSERT_EQ(pano_from_kf.size(), keyframes.size());
      const double feature_scale = 360.0 / feed->upright.front().cols;
      std::vector<Features> features;
      for (const cv::Mat& image : feed->upright) features.push_back(siftOf(image));
      for (size_t i = 1; i < keyframes.size(); ++i) {
        const IndependentFit fit = independentFit(features[i - 1], features[i]);
        ASSERT_GE(fit.inliers.size(), 24u) << "pair " << i;
        const double median = medianFromIndependentFit(pano_from_kf[i - 1].inv() * pano_from_kf[i], fit, feature_scale);
        std::printf("    %s, pair %zu: %.2f px from the independent fit (median over its %zu inliers)\n", row.what, i,
                    median, fit.inliers.size());
        EXPECT_LE(median, kFewPixels) << "pair " << i;
      }
      continue;
    }
    for (const int code : codes) EXPECT_TRUE(code == ERROR_STITCH_INVALID_PAIR || code == ERROR_STITCH_EMPTY_RESULT) << code;
    if (results.empty()) continue;
    ASSERT_NE(row.expect, Expect::Refused) << "composed across a cut";
    ASSERT_TRUE(feed->truth);
    const std::vector<shelfsim::Placement> verdicts =
        judgeKeyframePairs(*feed->truth, keyframes, results.front().homographies, 1.0);
    for (size_t i = 0; i < verdicts.size(); ++i) {
      EXPECT_TRUE(verdicts[i].placed()) << "keyframes " << keyframes[i] << " and " << keyframes[i + 1] << ": "
                                        << verdicts[i].describe();
    }
  }
}

}  // namespace
}  // namespace flowtest
