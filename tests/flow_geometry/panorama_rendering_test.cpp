#include "flow/src/stitch/panorama_rendering.h"

#include <fstream>
#include <limits>

#include <opencv2/imgcodecs.hpp>

#include "geometry_test_support.h"

namespace lindqor::test {
namespace {

const cv::Size kKeyframe(64, 48);
const cv::Scalar kRed(0, 0, 255), kBlue(255, 0, 0);

class GeneratePanoramaTest : public ScratchFolderTest {
 protected:
  std::string write(const std::string& name, const cv::Mat& image) {
    const std::string file = path(name);
    EXPECT_TRUE(cv::imwrite(file, image));
    return file;
  }
  std::string text(const std::string& name) {
    const std::string file = path(name);
    std::ofstream(file) << "not an image";
    return file;
  }
  std::string flat(const std::string& name, const cv::Scalar& colour) {
    return write(name, cv::Mat(kKeyframe, CV_8UC3, colour));
  }
};

TEST_F(GeneratePanoramaTest, SingleKeyframeLeavesTheLastColumnAndRowBlack) {
  cv::Mat image(kKeyframe, CV_8UC3);
  cv::randu(image, 0, 256);
  cv::Mat pano;
  ASSERT_EQ(generatePanorama({identity()}, {write("kf.png", image)}, pano, 64), 0);
  ASSERT_EQ(pano.size(), cv::Size(65, 49));
  // The image's own last column and row have no right or lower neighbour to
  // interpolate with, so a transparent-border warp leaves them out as well.
  const cv::Rect interior(0, 0, kKeyframe.width - 1, kKeyframe.height - 1);
  EXPECT_TRUE(identical(pano(interior), image(interior)));
  EXPECT_EQ(cv::countNonZero(pano.col(64).reshape(1)), 0);
  EXPECT_EQ(cv::countNonZero(pano.row(48).reshape(1)), 0);
}

TEST_F(GeneratePanoramaTest, LaterKeyframeCoversTheOverlapAndUncoveredPixelsStayBlack) {
  const std::vector<std::string> paths{flat("red.png", kRed), flat("blue.png", kBlue)};
  cv::Mat pano;
  // The blue keyframe sits 32 px right and 16 px down of the red one.
  ASSERT_EQ(generatePanorama({identity(), shift(32, 16)}, paths, pano, 64), 0);
  ASSERT_EQ(pano.size(), cv::Size(97, 65));
  const auto at = [&](int x, int y) { return cv::Scalar(pano.at<cv::Vec3b>(y, x)); };
  EXPECT_EQ(at(10, 10), kRed);
  EXPECT_EQ(at(40, 30), kBlue);  // overlap
  EXPECT_EQ(at(90, 60), kBlue);
  EXPECT_EQ(at(90, 5), cv::Scalar(0, 0, 0));
  EXPECT_EQ(at(5, 60), cv::Scalar(0, 0, 0));
}

TEST_F(GeneratePanoramaTest, CanvasCornersAreTruncatedTowardZero) {
  // Corners at x = -8.5 and 55.5 give columns -8 ... 55.
  cv::Mat pano;
  ASSERT_EQ(generatePanorama({shift(-8.5f, 0)}, {flat("kf.png", kRed)}, pano, 64), 0);
  EXPECT_EQ(pano.size(), cv::Size(64, 49));
}

TEST_F(GeneratePanoramaTest, CanvasSideIsLimitedToTwiceMaxSide) {
  // Two keyframes 199 px apart span 199 + 64 + 1 = 264 columns.
  const std::vector<std::string> paths{flat("a.png", kRed), flat("b.png", kBlue)};
  const std::vector<cv::Mat> Hs{identity(), shift(199, 0)};
  cv::Mat pano;
  EXPECT_EQ(generatePanorama(Hs, paths, pano, 132), 0);
  EXPECT_EQ(pano.cols, 264);
  cv::Mat untouched = cv::Mat::ones(2, 2, CV_8UC3);
  EXPECT_EQ(generatePanorama(Hs, paths, untouched, 131), -1);
  EXPECT_TRUE(identical(untouched, cv::Mat::ones(2, 2, CV_8UC3)));
}

TEST_F(GeneratePanoramaTest, CornersAtInfinityAreLeftOutOfTheCanvas) {
  // w = 1 - x / 64 puts the second keyframe's right corners at infinity.
  const std::vector<std::string> paths{flat("a.png", kRed), flat("b.png", kBlue)};
  cv::Mat pano;
  ASSERT_EQ(generatePanorama({identity(), homography(1, 0, 0, 0, 1, 0, -0.015625f, 0, 1)}, paths,
                             pano, 64),
            0);
  EXPECT_EQ(pano.size(), cv::Size(65, 49));
}

TEST_F(GeneratePanoramaTest, BadInputFailsAndLeavesThePanorama) {
  const std::string red = flat("red.png", kRed);
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    const char* name;
    std::vector<cv::Mat> Hs;
    std::vector<std::string> paths;
  };
  for (const Case& c :
       {Case{"empty", {}, {}}, Case{"lengths_differ", {identity(), identity()}, {red}},
        Case{"double_entry", {cv::Mat::eye(3, 3, CV_64F)}, {red}},
        Case{"first_unreadable", {identity()}, {path("missing.png")}},
        Case{"later_unreadable", {identity(), shift(8, 0)}, {red, path("missing.png")}},
        Case{"not_an_image", {identity()}, {text("text.png")}},
        Case{"nan_corner", {identity(), homography(1, 0, nan, 0, 1, 0)}, {red, red}},
        Case{"every_corner_at_infinity", {homography(1, 0, 0, 0, 1, 0, 0, 0, 0)}, {red}},
        Case{"beyond_int_range", {identity(), shift(3e9f, 0)}, {red, red}}}) {
    SCOPED_TRACE(c.name);
    cv::Mat pano = cv::Mat::ones(2, 2, CV_8UC3);
    EXPECT_EQ(generatePanorama(c.Hs, c.paths, pano, std::numeric_limits<std::size_t>::max()), -1);
    EXPECT_TRUE(identical(pano, cv::Mat::ones(2, 2, CV_8UC3)));
  }
}

}  // namespace
}  // namespace lindqor::test
