// Small builders for the flow geometry tests: float homographies from exactly
// representable values, corner lists and a per-test scratch folder.
#pragma once

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/core.hpp>

namespace lindqor::test {

inline cv::Mat homography(float h00, float h01, float h02, float h10, float h11, float h12,
                          float h20 = 0, float h21 = 0, float h22 = 1) {
  return (cv::Mat_<float>(3, 3) << h00, h01, h02, h10, h11, h12, h20, h21, h22);
}

inline cv::Mat identity() { return cv::Mat::eye(3, 3, CV_32F); }

inline cv::Mat shift(float dx, float dy) { return homography(1, 0, dx, 0, 1, dy); }

inline cv::Mat scaling(float sx, float sy) { return homography(sx, 0, 0, 0, sy, 0); }

inline std::vector<cv::Point2f> cornersOf(float w, float h) {
  return {{0, 0}, {w, 0}, {w, h}, {0, h}};
}

// Largest absolute element difference; 0 means equal.
inline double maxDifference(const cv::Mat& a, const cv::Mat& b) {
  return cv::norm(a, b, cv::NORM_INF);
}

// Same shape, type and bytes: NaN elements compare equal to themselves.
inline bool identical(const cv::Mat& a, const cv::Mat& b) {
  if (a.size() != b.size() || a.type() != b.type()) return false;
  if (a.empty()) return true;
  const cv::Mat ca = a.isContinuous() ? a : a.clone(), cb = b.isContinuous() ? b : b.clone();
  return std::equal(ca.datastart, ca.dataend, cb.datastart);
}

inline bool identical(const std::vector<cv::Mat>& a, const std::vector<cv::Mat>& b) {
  return std::equal(a.begin(), a.end(), b.begin(), b.end(),
                    [](const cv::Mat& x, const cv::Mat& y) { return identical(x, y); });
}

// Deep copy, so that a later comparison sees any in-place change.
inline std::vector<cv::Mat> cloned(const std::vector<cv::Mat>& list) {
  std::vector<cv::Mat> copy;
  for (const cv::Mat& m : list) copy.push_back(m.clone());
  return copy;
}

// Projects a point by a float homography in double precision.
inline cv::Point2d project(const cv::Mat& H, cv::Point2d p) {
  cv::Mat_<double> h;
  H.convertTo(h, CV_64F);
  const double w = h(2, 0) * p.x + h(2, 1) * p.y + h(2, 2);
  return {(h(0, 0) * p.x + h(0, 1) * p.y + h(0, 2)) / w,
          (h(1, 0) * p.x + h(1, 1) * p.y + h(1, 2)) / w};
}

// A fresh folder per test, removed afterwards.
class ScratchFolderTest : public ::testing::Test {
 protected:
  void SetUp() override {
    const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
    std::string name = "flow_geometry_" + std::to_string(::getpid()) + "_" +
                       info->test_suite_name() + "_" + info->name();
    std::replace(name.begin(), name.end(), '/', '_');
    folder_ = std::filesystem::temp_directory_path() / name;
    std::filesystem::remove_all(folder_);
    std::filesystem::create_directories(folder_);
  }
  void TearDown() override { std::filesystem::remove_all(folder_); }

  std::string path(const std::string& name) const { return (folder_ / name).string(); }

 private:
  std::filesystem::path folder_;
};

}  // namespace lindqor::test
