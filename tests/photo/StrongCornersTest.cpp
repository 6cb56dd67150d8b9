// strongCorners must find exactly what cv::goodFeaturesToTrack finds, corner for corner and in the
// same order: every registration the tracker makes starts from those corners, so a single corner
// more, less or moved changes what the engine decides.
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ShelfShots.h"
#include "photo/cpp/StrongCorners.h"

namespace {

namespace fs = std::filesystem;
using IMS::CornerRule;

// The gray frame the tracker finds corners in: 180 wide, first byte weighted as blue.
cv::Mat trackerGray(const cv::Mat& bgr) {
  cv::Mat small, gray;
  const double f = 180.0 / bgr.cols;
  cv::resize(bgr, small, cv::Size(), f, f, cv::INTER_LINEAR_EXACT);
  cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

// A picture to find corners in, by what it shows.
struct Picture {
  std::string name;
  cv::Mat gray;
};

// Simulated frames the tracker sees: straight on, turned, close up; a plain stretch; a
// checkerboard, whose corners tie exactly (so the order among equals shows); a blank wall.
std::vector<Picture> simulatedPictures() {
  using photo_test::pose;
  using photo_test::shoot;
  std::vector<Picture> pictures{
      {"straight on", trackerGray(shoot(pose(400, 450)).image)},
      {"turned", trackerGray(shoot(pose(700, 300, 12, -8, 4)).image)},
      {"close up", trackerGray(shoot(pose(1000, 600, 0, 0, 0, 300)).image)},
      {"odd size", trackerGray(shoot(pose(500, 500), {250, 430}).image)},
  };
  const shelfsim::Scene banded = shelfsim::Scene::shelf(5, {1400.0, 900.0, 1.5}, {450.0, 600.0});
  const shelfsim::CameraSpec camera{360, 640, 30.0, 480.0};
  pictures.push_back({"plain stretch", trackerGray(banded.render(camera, pose(500, 450)))});
  cv::Mat board(320, 180, CV_8U);
  for (int y = 0; y < board.rows; ++y)
    for (int x = 0; x < board.cols; ++x) board.at<uchar>(y, x) = ((x / 8 + y / 8) % 2) ? 220 : 20;
  pictures.push_back({"checkerboard", board});
  pictures.push_back({"blank wall", cv::Mat(320, 180, CV_8U, cv::Scalar(128))});
  cv::Mat noise(7, 5, CV_8U);
  cv::randu(noise, 0, 256);
  pictures.push_back({"tiny", noise});
  return pictures;
}

// Crops of every real photograph at the tracker's scale: the whole picture and its middle third.
std::vector<Picture> realPictures() {
  std::vector<Picture> pictures;
  const fs::path root = fs::path(VANTELLE_SHARED_DATA_DIR) / "real";
  if (!fs::exists(root)) return pictures;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    const std::string ext = entry.path().extension().string();
    if (ext != ".png" && ext != ".jpg") continue;
    const cv::Mat picture = cv::imread(entry.path().string());
    if (picture.empty()) continue;
    const std::string name = entry.path().parent_path().filename().string() + "/" + entry.path().filename().string();
    pictures.push_back({name, trackerGray(picture)});
    const cv::Rect middle(picture.cols / 3, picture.rows / 3, picture.cols / 3, picture.rows / 3);
    pictures.push_back({name + " middle", trackerGray(picture(middle))});
  }
  return pictures;
}

// Masks of a picture's size: none, a window, and a window with a hole in it.
std::vector<std::pair<std::string, cv::Mat>> masksFor(cv::Size size) {
  cv::Mat window = cv::Mat::zeros(size, CV_8U);
  cv::rectangle(window, cv::Rect(size.width / 8, size.height / 5, size.width / 2, size.height / 2), 255, cv::FILLED);
  cv::Mat holed = window.clone();
  cv::circle(holed, {size.width / 3, size.height / 3}, std::max(1, size.width / 10), 0, cv::FILLED);
  return {{"no mask", cv::Mat()}, {"window", window}, {"holed window", holed}};
}

// The tracker's own rule, and rules that reach the other branches: all corners, none apart,
// a distance that is not a whole number of pixels (the grid's cell rounds it), a few only.
const std::vector<CornerRule> kRules{{350, 0.05, 3}, {0, 0.01, 0}, {100, 0.02, 5.4}, {20, 0.2, 2.6}, {500, 0.001, 1}};

void expectSameAsOpenCv(const std::vector<Picture>& pictures) {
  for (const Picture& p : pictures) {
    for (const auto& [mask_name, mask] : masksFor(p.gray.size())) {
      for (const CornerRule& rule : kRules) {
        std::vector<cv::Point2f> expected;
        cv::goodFeaturesToTrack(p.gray, expected, rule.max_corners, rule.quality_level, rule.min_distance,
                                mask, 3, false, 0.04);
        const std::vector<cv::Point2f> found = IMS::strongCorners(p.gray, rule, mask);
        ASSERT_EQ(found, expected) << p.name << ", " << mask_name << ", rule " << rule.max_corners << " / "
                                   << rule.quality_level << " / " << rule.min_distance;
      }
    }
  }
}

TEST(StrongCorners, SameAsOpenCvOnSimulatedFrames) { expectSameAsOpenCv(simulatedPictures()); }

TEST(StrongCorners, SameAsOpenCvOnRealPhotographs) {
  const std::vector<Picture> pictures = realPictures();
  if (pictures.empty()) GTEST_SKIP() << "no real photographs under " << VANTELLE_SHARED_DATA_DIR;
  expectSameAsOpenCv(pictures);
}

TEST(StrongCorners, EmptyPictureHasNone) { EXPECT_TRUE(IMS::strongCorners(cv::Mat(), {350, 0.05, 3}).empty()); }

}  // namespace
