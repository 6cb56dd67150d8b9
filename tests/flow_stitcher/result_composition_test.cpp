// Composing a run's registered keyframes into its panorama and the exported result record.
#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <limits>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/result_composition.h"
#include "flow/src/stitch/stitch_result.h"
#include "shelf_keyframes.h"
#include "stitcher_test_support.h"

namespace lindqor {
namespace {

using flowtest::ScratchFolder;

// Corners of a 720 x 1280 keyframe, in order around its edge. Composition gets them as the
// keyframe outline, and canvasOf projects the same four, so both measure one shape.
const std::vector<cv::Point2f> kCorners = {{0, 0}, {720, 0}, {720, 1280}, {0, 1280}};

// The run's homographies are CV_32F matrices, which the tests read back with at<float> and
// Matx33f, so the double-precision truth is narrowed here.
cv::Mat toFloat(const cv::Matx33d& m) {
  cv::Mat f;
  cv::Mat(m).convertTo(f, CV_32F);
  return f;
}

// The canvas the homographies describe, measured as rendering measures it.
cv::Size canvasOf(const std::vector<cv::Mat>& pano_from_kf) {
  // Coordinates are cut towards zero before the box is taken, and boundingRect counts both end
  // pixels. A lone keyframe under the identity spans 0 to 720 and 0 to 1280 and so measures 721 x
  // 1281.
  std::vector<cv::Point2f> points;
  for (const cv::Mat& H : pano_from_kf) {
    std::vector<cv::Point2f> projected;
    cv::perspectiveTransform(kCorners, projected, H);
    for (const cv::Point2f& p : projected) points.emplace_back(std::trunc(p.x), std::trunc(p.y));
  }
  return cv::boundingRect(points).size();
}

// Each test gets its own fixture object and with it its own scratch folder, which holds both the
// keyframe files and the panorama.
class ComposeStitchResult : public ::testing::Test {
 protected:
  // The two shelf keyframes as a registered run: files written, pairwise homographies.
  StitchResult registeredRun() const {
    const flowtest::KeyframePair& shelf = flowtest::shelfKeyframes();
    StitchResult result;
    const cv::Mat* images[2] = {&shelf.previous, &shelf.current};
    for (int i = 0; i < 2; ++i) {
      result.imagePaths.push_back(scratch_.path() + "/keyframe_" + std::to_string(i) + ".jpg");
      cv::imwrite(result.imagePaths.back(), *images[i]);
    }
    // Entry i belongs to imagePaths[i]. The first keyframe is the reference, and the second entry
    // maps the current keyframe into the previous one. Composition replaces these in place by maps
    // into the panorama.
    result.homographies = {cv::Mat::eye(3, 3, CV_32F), toFloat(shelf.previous_from_current)};
    return result;
  }

  StitcherConfig config(int64_t maxWidth, int64_t maxHeight) const {
    StitcherConfig c;
    c.feature_width = 360;
    c.feature_height = 640;
    c.max_pano_width = maxWidth;
    c.max_pano_height = maxHeight;
    return c;
  }

  // The tests of refused runs look for this exact name, so they would pass without proving
  // anything if composition wrote elsewhere; the check of result.path in the limits test ties the
  // two together.
  std::string panoramaPath() const { return scratch_.path() + "/panorama.jpg"; }

  ScratchFolder scratch_;
};

TEST_F(ComposeStitchResult, PanoramaWithinItsLimitsOnTheComposedCanvas) {
  // One roomy pair of limits, one that is tight in height and one that is tight in width.
  const struct {
    int64_t max_width, max_height;
  } limits[] = {{6000, 3000}, {6000, 900}, {1000, 3000}};
  for (const auto& limit : limits) {
    SCOPED_TRACE(std::to_string(limit.max_width) + " x " + std::to_string(limit.max_height));
    StitchResult result = registeredRun();
    ASSERT_EQ(composeStitchResult(result, kCorners, config(limit.max_width, limit.max_height), scratch_.path()), 0);

    // The keyframes keep their relation; the canvas is what the homographies describe.
    const cv::Matx33d previous_from_current =
        cv::Matx33d(cv::Matx33f(result.homographies[0])).inv() * cv::Matx33d(cv::Matx33f(result.homographies[1]));
    const cv::Matx33d truth = flowtest::shelfKeyframes().previous_from_current;
    // Whatever canvas shift and scale both homographies share cancels in inverse(first) * second.
    // A homography is defined only up to a factor, so the product is divided by its last entry
    // before its largest deviation is taken.
    EXPECT_LT(cv::norm(previous_from_current * (1 / previous_from_current(2, 2)) - truth, cv::NORM_INF), 1e-3);
    const cv::Size canvas = canvasOf(result.homographies);
    // The longer side, even when it is the height, is held to the width limit; the extra 1 is
    // boundingRect's inclusive count.
    EXPECT_LE(std::max(canvas.width, canvas.height), limit.max_width + 1);

    // Only the picture is scaled down, never up, to fit the limits.
    const double s = std::min({1.0, double(limit.max_width) / canvas.width, double(limit.max_height) / canvas.height});
    // With a height limit of 900, for instance, a canvas 1281 high gives s = 900 / 1281, about
    // 0.70, for both sides, while the homographies still describe the unscaled canvas.
    EXPECT_EQ(result.panorama.size(), cv::Size(cvRound(canvas.width * s), cvRound(canvas.height * s)));
    EXPECT_EQ(result.path, panoramaPath());
    EXPECT_EQ(cv::imread(result.path).size(), result.panorama.size());
    EXPECT_GT(result.score, 0.0f);
    EXPECT_EQ(result.featureWidth, 360);
    EXPECT_EQ(result.featureHeight, 640);
  }
}

TEST_F(ComposeStitchResult, OneKeyframeIsItsOwnPanorama) {
  StitchResult result = registeredRun();
  result.homographies.resize(1);
  result.imagePaths.resize(1);
  ASSERT_EQ(composeStitchResult(result, kCorners, config(6000, 3000), scratch_.path()), 0);
  ASSERT_EQ(result.panorama.size(), canvasOf(result.homographies));
  cv::Mat difference;
  // The crop drops the extra row and column of the 721 x 1281 canvas, since absdiff needs equal
  // sizes.
  cv::absdiff(result.panorama(cv::Rect(0, 0, 720, 1280)), flowtest::shelfKeyframes().previous, difference);
  // The keyframe went through a JPEG file, so the pixels are close but not equal; the first
  // channel's mean stands for the picture.
  EXPECT_LT(cv::mean(difference)[0], 3.0);
}

TEST_F(ComposeStitchResult, NothingUsableToDeliver) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const struct {
    const char* what;
    // A plain function pointer cannot carry captures, so the NaN is handed in as an argument.
    void (*spoil)(StitchResult&, float);
  } cases[] = {
      {"no keyframe", [](StitchResult& r, float) { r = StitchResult{}; }},
      {"a homography that is not finite", [](StitchResult& r, float nan) { r.homographies[1].at<float>(0, 2) = nan; }},
      {"a keyframe file that cannot be read", [](StitchResult& r, float) { r.imagePaths[1] += ".gone"; }},
      // Degenerate canvases: what a collapsing chain or a jump away from the shelf gives.
      {"a keyframe placed at a fifth of the other's area",
       [](StitchResult& r, float) { r.homographies[1] = toFloat(cv::Matx33d(0.45, 0, 200, 0, 0.45, 300, 0, 0, 1)); }},
      {"a canvas longer than its keyframes end to end",
       [](StitchResult& r, float) { r.homographies[1] = toFloat(cv::Matx33d(1, 0, 0, 0, 1, 3000, 0, 0, 1)); }},
  };
  // In the two degenerate cases, a scale of 0.45 leaves 0.45 * 0.45 = 0.2025 of the area, and a
  // shift of 3000 makes the canvas 3000 + 1280 = 4280 long against 2 * 1280 = 2560 end to end.
  for (const auto& c : cases) {
    // A fresh run for each case, since spoiling changes it and composition may too.
    StitchResult result = registeredRun();
    c.spoil(result, nan);
    EXPECT_EQ(composeStitchResult(result, kCorners, config(6000, 3000), scratch_.path()), 1) << c.what;
    EXPECT_FALSE(std::filesystem::exists(panoramaPath())) << c.what;
  }
}

TEST_F(ComposeStitchResult, AnAbandonedRunComposesNothing) {
  StitchResult result = registeredRun();
  // The flag is set before the call, and the run is otherwise good, so the refusal can come only
  // from the flag.
  const std::atomic<bool> abandoned = true;
  EXPECT_EQ(composeStitchResult(result, kCorners, config(6000, 3000), scratch_.path(), &abandoned), 1);
  EXPECT_FALSE(std::filesystem::exists(panoramaPath()));
}

TEST(ConvertStitchResultToOutput, FillsTheRecordAndReplacesItsArrays) {
  StitchResult result;
  result.panorama = cv::Mat(20, 30, CV_8UC3);
  // Longer than the record's path field, which must keep the first 255 characters and still end in
  // a terminator.
  result.path = std::string(300, 'p');
  result.score = 1234.5f;
  result.featureWidth = 360;
  result.featureHeight = 640;
  result.homographies = {cv::Mat::eye(3, 3, CV_32F), (cv::Mat_<float>(3, 3) << 1, 2, 3, 4, 5, 6, 7, 8, 9)};

  StitchOutput output{};
  // Arrays left from an earlier result: the conversion has to replace the first and, with no units
  // to deliver, set the second to null.
  output.homography = static_cast<float*>(std::malloc(sizeof(float)));
  output.unitData = static_cast<float*>(std::malloc(sizeof(float)));
  ASSERT_EQ(convertStitchResultToOutput(result, &output), 0);
  EXPECT_EQ(output.numImages, 2);
  EXPECT_EQ(output.panoramaWidth, 30);
  EXPECT_EQ(output.panoramaHeight, 20);
  EXPECT_EQ(std::string(output.panoramaPath), std::string(255, 'p'));
  EXPECT_EQ(output.score, 1234.5f);
  EXPECT_EQ(output.featureWidth, 360);
  EXPECT_EQ(output.featureHeight, 640);
  EXPECT_EQ(output.numUnits, 0);
  EXPECT_EQ(output.unitData, nullptr);
  // Nine floats per image, row by row, so the second image starts at index 9: its middle entry, 5,
  // lies at 9 + 4 = 13.
  for (int i = 0; i < 9; ++i) EXPECT_EQ(output.homography[9 + i], float(i + 1));
  EXPECT_EQ(output.homography[4], 1.0f);

  // The same record is filled again from an empty result, so the homographies of the previous call
  // must not linger.
  ASSERT_EQ(convertStitchResultToOutput(StitchResult{}, &output), 0);
  EXPECT_EQ(output.numImages, 0);
  EXPECT_EQ(output.homography, nullptr);
  EXPECT_EQ(output.panoramaWidth, 0);
  EXPECT_EQ(output.panoramaHeight, 0);
  StitchOutput_Free(&output);
}

// Address space the process holds now, in bytes.
rlim_t addressSpaceInUse() {
  // The first number in statm is the total program size in pages.
  size_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  return static_cast<rlim_t>(pages) * static_cast<rlim_t>(sysconf(_SC_PAGESIZE));
}

// A record whose homography array cannot be allocated says so: no homographies, -1.
TEST(ConvertStitchResultToOutputDeathTest, AllocationFailureLeavesNoHomographies) {
#if defined(__SANITIZE_THREAD__) || defined(__SANITIZE_ADDRESS__)
  GTEST_SKIP() << "a sanitizer's own reservations leave no room for an address-space limit";
#endif
  // This style runs the statement in a freshly started process, so the lowered limit never touches
  // the other tests.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The homographies are allocated before the limit drops, so only the record's array of 262,144 *
  // 9 * 4 = 9,437,184 bytes lacks room. The child reports through its exit code, and _Exit leaves
  // without running destructors or exit handlers under the limit.
  EXPECT_EXIT(
      {
        StitchResult result;
        result.homographies.resize(1 << 18);  // 9 MB of floats for the record
        rlimit limit{};
        getrlimit(RLIMIT_AS, &limit);
        limit.rlim_cur = addressSpaceInUse();  // no room to grow from here on
        setrlimit(RLIMIT_AS, &limit);
        StitchOutput output{};
        const int code = convertStitchResultToOutput(result, &output);
        std::_Exit(code == -1 && output.numImages == 0 && output.homography == nullptr ? 0 : 1);
      },
      ::testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace lindqor
