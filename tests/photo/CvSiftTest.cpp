#include <algorithm>
#include <filesystem>
#include <memory>

#include <gtest/gtest.h>
#include <opencv2/calib3d.hpp>
#include <opencv2/features2d.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "ShelfShots.h"
#include "photo/cpp/JWB/CvSift.h"

namespace {

namespace fs = std::filesystem;
using IMS::JWB::CvSift;

cv::Point2d apply(const cv::Matx33d& H, cv::Point2d p) {
  const cv::Vec3d v = H * cv::Vec3d(p.x, p.y, 1);
  return {v[0] / v[2], v[1] / v[2]};
}

// project() with its outputs owned by the test.
struct Registration {
  cv::Mat dst_from_src;            // empty when registration failed
  cv::Mat mask;                    // as project() left it
  std::vector<int> correspondences;  // src x, src y, dst x, dst y per inlier
  int count = -1;                  // as project() left it (-1: not written)
};

Registration registerPair(const cv::Mat& src, const cv::Mat& dst, bool use_sift = true) {
  Registration r;
  int* pixel_cor = nullptr;
  r.dst_from_src = CvSift::getInstance()->project(src, dst, use_sift, r.mask, &pixel_cor, &r.count);
  const std::unique_ptr<int[]> owned(pixel_cor);
  if (pixel_cor) r.correspondences.assign(pixel_cor, pixel_cor + r.count);
  return r;
}

// Two gray views of the shelf, the second closer, turned and tilted; `size` 180 x 320 gives the
// registration frames, 360 x 640 the working frames.
struct ShelfPair {
  cv::Mat src, dst;
  cv::Matx33d dst_from_src;
  cv::Size size;
};

ShelfPair shelfPair(cv::Size size) {
  const photo_test::Shot src = photo_test::shoot(photo_test::pose(650, 450), size);
  const photo_test::Shot dst = photo_test::shoot(photo_test::pose(600, 440, 4, -3, 3, 470), size);
  ShelfPair pair;
  pair.size = size;
  cv::cvtColor(src.image, pair.src, cv::COLOR_BGR2GRAY);
  cv::cvtColor(dst.image, pair.dst, cv::COLOR_BGR2GRAY);
  pair.dst_from_src = photo_test::aFromB(dst, src);
  return pair;
}

// Largest distance between the corners of the view mapped by `r` and by the truth.
double cornerError(const Registration& r, const ShelfPair& pair) {
  const double right = pair.size.width - 1;
  const double bottom = pair.size.height - 1;
  double worst = 0;
  for (const cv::Point2d corner : {cv::Point2d(0, 0), cv::Point2d(right, 0), cv::Point2d(right, bottom), cv::Point2d(0, bottom)}) {
    worst = std::max(worst, cv::norm(apply(cv::Matx33d(r.dst_from_src), corner) - apply(pair.dst_from_src, corner)));
  }
  return worst;
}

TEST(CvSift, RecoversAKnownHomographyWithinAPixelAtTheCorners) {
  const ShelfPair pair = shelfPair({180, 320});
  const Registration r = registerPair(pair.src, pair.dst);
  ASSERT_FALSE(r.dst_from_src.empty());
  EXPECT_EQ(r.dst_from_src.type(), CV_32F);
  EXPECT_LE(cornerError(r, pair), 1.0);
  ASSERT_EQ(r.mask.type(), CV_8UC1);
  EXPECT_EQ(r.count, 4 * cv::countNonZero(r.mask));
  EXPECT_EQ(static_cast<int>(r.correspondences.size()), r.count);
  // Each correspondence is an inlier pair: the truth maps its source onto its destination.
  for (size_t i = 0; i < r.correspondences.size(); i += 4) {
    const cv::Point2d src(r.correspondences[i], r.correspondences[i + 1]);
    const cv::Point2d dst(r.correspondences[i + 2], r.correspondences[i + 3]);
    EXPECT_LE(cv::norm(apply(pair.dst_from_src, src) - dst), 5.0) << src;
  }
}

TEST(CvSift, AkazeAlsoRegisters) {
  // No caller uses AKAZE; it finds few features on the registration frames, so it gets the
  // working frames.
  const ShelfPair pair = shelfPair({360, 640});
  const Registration r = registerPair(pair.src, pair.dst, false);
  ASSERT_FALSE(r.dst_from_src.empty());
  EXPECT_LE(cornerError(r, pair), 1.0);
}

TEST(CvSift, ImagesWithoutFeaturesGiveNothingAndWriteNothing) {
  const cv::Mat flat(320, 180, CV_8UC1, cv::Scalar(128));
  for (const auto& [src, dst] : {std::pair{flat, flat}, std::pair{cv::Mat(), flat}}) {
    cv::Mat mask = cv::Mat::ones(2, 1, CV_8UC1);
    int* pixel_cor = nullptr;
    int count = -1;
    EXPECT_TRUE(CvSift::getInstance()->project(src, dst, true, mask, &pixel_cor, &count).empty());
    EXPECT_EQ(mask.rows, 2);
    EXPECT_EQ(pixel_cor, nullptr);
    EXPECT_EQ(count, -1);
  }
}

// A real picture as the engine registers it: turned upright like the phone's portrait frames,
// brought to the 360-wide working size as the camera would deliver it, halved, made gray.
cv::Mat registrationFrame(cv::Mat picture) {
  if (picture.cols > picture.rows) cv::rotate(picture, picture, cv::ROTATE_90_CLOCKWISE);
  cv::Mat working = picture;
  if (picture.cols > 360) cv::resize(picture, working, cv::Size(), 360.0 / picture.cols, 360.0 / picture.cols, cv::INTER_AREA);
  cv::Mat small;
  cv::resize(working, small, cv::Size(), 0.5, 0.5, cv::INTER_LINEAR_EXACT);
  cv::Mat gray;
  cv::cvtColor(small, gray, cv::COLOR_BGR2GRAY);
  return gray;
}

// ORB features of a picture at full resolution, for a reference fit independent of the engine's.
struct ReferenceFeatures {
  std::vector<cv::KeyPoint> keypoints;
  cv::Mat descriptors;
  int cols = 0;  // upright picture width
};

ReferenceFeatures referenceFeatures(cv::Mat picture) {
  if (picture.cols > picture.rows) cv::rotate(picture, picture, cv::ROTATE_90_CLOCKWISE);
  ReferenceFeatures f;
  cv::ORB::create(5000)->detectAndCompute(picture, cv::noArray(), f.keypoints, f.descriptors);
  f.cols = picture.cols;
  return f;
}

// dst_from_src fitted on full-resolution ORB matches, expressed in the 180-wide registration frames.
cv::Matx33d referenceHomography(const ReferenceFeatures& src, const ReferenceFeatures& dst) {
  std::vector<std::vector<cv::DMatch>> knn;
  cv::BFMatcher(cv::NORM_HAMMING).knnMatch(src.descriptors, dst.descriptors, knn, 2);
  std::vector<cv::Point2f> a, b;
  for (const auto& m : knn) {
    if (m.size() == 2 && m[0].distance < 0.75f * m[1].distance) {
      a.push_back(src.keypoints[m[0].queryIdx].pt);
      b.push_back(dst.keypoints[m[0].trainIdx].pt);
    }
  }
  const cv::Matx33d H(cv::findHomography(a, b, cv::RANSAC, 3.0, cv::noArray(), 5000, 0.999));
  // Pixel centres line up across resizes: x_small = (x + 0.5) * s - 0.5.
  const double s = 180.0 / src.cols;
  const cv::Matx33d small_from_full(s, 0, 0.5 * s - 0.5, 0, s, 0.5 * s - 0.5, 0, 0, 1);
  return small_from_full * H * small_from_full.inv();
}

double median(std::vector<double> values) {
  std::nth_element(values.begin(), values.begin() + values.size() / 2, values.end());
  return values[values.size() / 2];
}

// Consecutive pictures of the real shelf sets: each REFILLS run, and books 1 and 2.
std::vector<std::vector<fs::path>> realSeries(const fs::path& root) {
  std::vector<std::vector<fs::path>> series;
  for (const auto& entry : fs::directory_iterator(root)) {
    const std::string set = entry.path().filename().string();
    std::vector<fs::path> pictures;
    if (set.starts_with("shelf_refills")) {
      for (const auto& f : fs::directory_iterator(entry.path())) {
        if (f.path().string().ends_with("_rgb.png")) pictures.push_back(f.path());
      }
    } else if (set == "bookshelf_books3") {
      pictures = {entry.path() / "books_1.png", entry.path() / "books_2.png"};
    }
    std::sort(pictures.begin(), pictures.end());
    if (pictures.size() >= 2) series.push_back(pictures);
  }
  return series;
}

TEST(CvSiftReal, AgreesWithAnIndependentFitOnRealShelves) {
  const fs::path root = fs::path(VANTELLE_SHARED_DATA_DIR) / "real";
  if (!fs::exists(root)) GTEST_SKIP() << "no real photographs at " << root;
  const auto series = realSeries(root);
  ASSERT_FALSE(series.empty());

  std::vector<double> all_differences;
  for (const auto& pictures : series) {
    std::vector<cv::Mat> frames;
    std::vector<ReferenceFeatures> features;
    for (const fs::path& path : pictures) {
      const cv::Mat picture = cv::imread(path.string());
      ASSERT_FALSE(picture.empty()) << path;
      frames.push_back(registrationFrame(picture));
      features.push_back(referenceFeatures(picture));
    }
    // Each next picture registered onto the one before, as a shot onto its anchor.
    for (size_t k = 0; k + 1 < pictures.size(); ++k) {
      const Registration r = registerPair(frames[k + 1], frames[k]);
      ASSERT_FALSE(r.dst_from_src.empty()) << pictures[k + 1];
      const cv::Matx33d reference = referenceHomography(features[k + 1], features[k]);
      std::vector<double> differences;
      for (size_t i = 0; i + 3 < r.correspondences.size(); i += 4) {
        const cv::Point2d p(r.correspondences[i], r.correspondences[i + 1]);
        differences.push_back(cv::norm(apply(cv::Matx33d(r.dst_from_src), p) - apply(reference, p)));
      }
      ASSERT_GE(differences.size(), 12u) << pictures[k + 1];
      // Products stand at different depths, so no single homography holds to a fraction of a pixel
      // here; single pairs stray further than the pool.
      EXPECT_LE(median(differences), 2.5) << pictures[k + 1];
      all_differences.insert(all_differences.end(), differences.begin(), differences.end());
    }
  }
  EXPECT_LE(median(all_differences), 1.0);
}

}  // namespace
