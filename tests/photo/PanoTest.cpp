#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/imgproc.hpp>

#include "ShelfShots.h"
#include "TempDir.h"
#include "photo/cpp/LogInfo.h"
#include "photo/cpp/Pano.h"
#include "photo/cpp/StitchResultCode.h"

namespace {

using IMS::Pano;

cv::Matx33d translation(double x, double y) { return {1, 0, x, 0, 1, y, 0, 0, 1}; }

cv::Mat asFloat(const cv::Matx33d& H) {
  cv::Mat m;
  cv::Mat(H).convertTo(m, CV_32F);
  return m;
}

cv::Mat plain(cv::Size size, int shade = 120) { return cv::Mat(size, CV_8UC3, cv::Scalar(shade, shade / 2, 255 - shade)); }

// Adds a shot placed by `previous_from_shot`, without mask or correspondences.
int addShot(Pano& pano, const cv::Mat& img, const cv::Matx33d& previous_from_shot, int index) {
  cv::Mat global = asFloat(previous_from_shot);
  return pano.add(img, global, asFloat(previous_from_shot), cv::Mat(), index, nullptr, 0, "shot" + std::to_string(index));
}

cv::Vec3b at(const cv::Mat& img, int x, int y) { return img.at<cv::Vec3b>(y, x); }

TEST(PanoOneShot, IsItsOwnPointOfViewWithAGreenOutline) {
  const cv::Mat img = plain({360, 640});
  Pano pano(img, 7, "first");
  ASSERT_EQ(pano.getFramesSize(), 1);
  EXPECT_EQ(pano.getBestIndex(), 7);
  EXPECT_EQ(pano.getBestListIndex(), 0);
  const cv::Mat& panorama = pano.getPanorama();
  ASSERT_EQ(panorama.size(), cv::Size(360, 640));
  // Anti-aliased, so mostly rather than purely green.
  for (const cv::Point p : {cv::Point(0, 0), cv::Point(359, 0), cv::Point(359, 639), cv::Point(0, 639), cv::Point(180, 0),
                            cv::Point(359, 320), cv::Point(180, 639), cv::Point(0, 320)}) {
    const cv::Vec3b pixel = at(panorama, p.x, p.y);
    EXPECT_TRUE(pixel[1] >= 200 && pixel[0] <= 30 && pixel[2] <= 30) << p << pixel;
  }
  EXPECT_EQ(at(panorama, 180, 320), at(img, 180, 320));
  EXPECT_EQ(at(panorama, 2, 2), at(img, 2, 2));
}

TEST(PanoAdd, ChainsTheGlobalHomographyAndWritesItBack) {
  Pano pano(plain({100, 100}), 0, "a");
  ASSERT_EQ(addShot(pano, plain({100, 100}), translation(50, 0), 1), IMS::kStitchOk);
  cv::Mat global = asFloat(translation(30, 5));
  ASSERT_EQ(pano.add(plain({100, 100}), global, asFloat(translation(30, 5)), cv::Mat(), 2, new int[4]{1, 2, 3, 4}, 4, "c"),
            IMS::kStitchOk);
  EXPECT_EQ(cv::norm(global, asFloat(translation(80, 5))), 0);
  const std::vector<const IMS::PanoFrame*> frames = pano.getFrames();
  ASSERT_EQ(frames.size(), 3u);
  EXPECT_EQ(cv::norm(frames[2]->m_global_homo, global), 0);
  EXPECT_EQ(cv::norm(frames[2]->m_relative_homo, asFloat(translation(30, 5))), 0);
  EXPECT_EQ(frames[2]->getRelativeHomoString(), "[1,0,80,0,1,5,0,0,1]");
  EXPECT_EQ(frames[2]->m_name, "c");
  EXPECT_EQ(frames[2]->m_index, 2);
  ASSERT_EQ(frames[2]->m_pixel_cor_len, 4);
  EXPECT_EQ(frames[2]->m_pixel_cor[3], 4);
  EXPECT_EQ(frames[0]->getRelativeHomoString(), "[1,0,0,0,1,0,0,0,1]");
  EXPECT_EQ(frames[0]->m_mask.size(), cv::Size(1, 1));
  EXPECT_EQ(pano.getPanorama().size(), cv::Size(180, 105));
}

TEST(PanoAdd, AnExceptionLeavesEverythingAsItWas) {
  Pano pano(plain({100, 100}), 0, "a");
  const cv::Mat before = pano.getPanorama();
  cv::Mat global = asFloat(translation(30, 0));
  const cv::Mat bad_relative = cv::Mat::eye(2, 2, CV_32F);
  EXPECT_THROW(pano.add(plain({100, 100}), global, bad_relative, cv::Mat(), 1, new int[4]{}, 4, "b"), cv::Exception);
  EXPECT_EQ(pano.getFramesSize(), 1);
  EXPECT_EQ(pano.getPanorama().data, before.data);
  EXPECT_EQ(cv::norm(global, asFloat(translation(30, 0))), 0);
  EXPECT_EQ(pano.getBestListIndex(), 0);
}

struct SizeCase {
  const char* what;
  cv::Size shot;
  double step;  // each shot sits this far right of the one before
  int shots;
  int last_code;
  cv::Size panorama;  // after the last add
};

TEST(PanoSize, LimitsAndScaling) {
  const SizeCase cases[] = {
      {"4000 x 700 is halved", {1000, 700}, 1000, 4, IMS::kStitchOk, {2000, 350}},
      {"1999 x 700 stays", {1000, 700}, 999, 2, IMS::kStitchOk, {1999, 700}},
      // 20001 wide: rejected, and the three-shot panorama (15001 x 100, scaled) stays.
      {"20001 x 100 is too large", {5001, 100}, 5000, 4, IMS::kStitchTooLarge, {2000, 13}},
  };
  for (const SizeCase& c : cases) {
    const cv::Mat img = plain(c.shot);
    Pano pano(img, 0, "0");
    int code = IMS::kStitchOk;
    cv::Mat before;
    for (int i = 1; i < c.shots; ++i) {
      before = pano.getPanorama();
      code = addShot(pano, img, translation(c.step, 0), i);
    }
    EXPECT_EQ(code, c.last_code) << c.what;
    EXPECT_EQ(pano.getPanorama().size(), c.panorama) << c.what;
    if (code != IMS::kStitchOk) {
      EXPECT_EQ(pano.getPanorama().data, before.data) << c.what;
      EXPECT_EQ(pano.getFramesSize(), c.shots - 1) << c.what;
    }
  }
}

TEST(PanoSize, EmptyFirstShotHasNoArea) {
  Pano pano(cv::Mat(), 0, "empty");
  EXPECT_EQ(pano.getFramesSize(), 0);
  EXPECT_TRUE(pano.getPanorama().empty());
  EXPECT_EQ(addShot(pano, cv::Mat(), cv::Matx33d::eye(), 1), IMS::kStitchShotArea);
  EXPECT_EQ(pano.getFramesSize(), 0);
}

struct BoxCase {
  const char* what;
  cv::Size shot;
  cv::Matx33d previous_from_shot;
  const char* log_line;
};

TEST(PanoBox, OutOfRangeIsRejectedWithALogLine) {
  const BoxCase cases[] = {
      {"over four times the shots", {100, 100}, translation(1000, 1000),
       "T SDK_LOG whole num_f:2 img w/h100/100 pano_w/h:1100/1100\n"},
      {"over 36,863,999 pixels", {1000, 1000}, translation(6000, 6000),
       "T SDK_LOG large num_f:2 img w/h1000/1000 pano_w/h:7000/7000\n"},
      {"corners at infinity", {100, 100}, {1, 0, 0, 0, 1, 0, 0, 0, 0},
       "T SDK_LOG large num_f:2 img w/h100/100 pano_w/h:0/0\n"},
      {"corners beyond 2^24", {100, 100}, translation(1e8, 0),
       "T SDK_LOG large num_f:2 img w/h100/100 pano_w/h:0/0\n"},
  };
  for (const BoxCase& c : cases) {
    const photo_test::TempDir dir;
    IMS::LogInfo& log = *IMS::LogInfo::getInstance();
    log.initConfig((dir.path() / "log").string(), "T");
    Pano pano(plain(c.shot), 0, "0");
    const cv::Mat before = pano.getPanorama();
    EXPECT_EQ(addShot(pano, plain(c.shot), c.previous_from_shot, 1), IMS::kStitchBoxArea) << c.what;
    log.closeConfig();
    log.initConfig("", "");
    EXPECT_EQ(dir.read("log"), c.log_line) << c.what;
    EXPECT_EQ(pano.getFramesSize(), 1) << c.what;
    EXPECT_EQ(pano.getPanorama().data, before.data) << c.what;
    EXPECT_EQ(pano.getBestListIndex(), 0) << c.what;
  }
}

TEST(PanoStrange, AShearedShotIsRejectedAndEmptiesThePanorama) {
  Pano pano(plain({100, 100}), 4, "a");
  ASSERT_EQ(addShot(pano, plain({100, 100}), translation(60, 0), 5), IMS::kStitchOk);
  // Two corners of about 27 degrees.
  EXPECT_EQ(addShot(pano, plain({100, 100}), {1, 2, 0, 0, 1, 0, 0, 0, 1}, 6), IMS::kStitchStrangePolygon);
  EXPECT_TRUE(pano.getPanorama().empty());
  EXPECT_EQ(pano.getFramesSize(), 2);
  EXPECT_EQ(pano.getBestIndex(), 4);
}

struct QuadCase {
  const char* what;
  std::vector<cv::Point2f> quad;  // where the 100 x 100 shot's outer corners land
  bool strange;
};

TEST(PanoStrange, QuadrilateralTable) {
  const cv::Mat img = plain({100, 100});
  const std::vector<cv::Point2f> corners = {{0, 0}, {100, 0}, {100, 100}, {0, 100}};
  const QuadCase cases[] = {
      {"shifted by whole pixels", {{37, -12}, {137, -12}, {137, 88}, {37, 88}}, false},
      {"one corner of 25 degrees", {{0, 0}, {100, 0}, {100, 24}, {80, 38}}, false},
      {"two corners of 25 degrees", {{0, 0}, {100, 0}, {314, 100}, {214, 100}}, true},
      {"corners 34 to 146 degrees", {{0, 0}, {100, 0}, {100, 100}, {-150, 100}}, true},
      {"crossing sides", {{0, 0}, {100, 0}, {0, 100}, {100, 100}}, true},
      {"not convex", {{0, 0}, {100, 0}, {30, 30}, {0, 100}}, true},
      {"9 times the area", {{0, 0}, {300, 0}, {300, 300}, {0, 300}}, false},
      {"10.24 times the area", {{0, 0}, {320, 0}, {320, 320}, {0, 320}}, true},
      {"a corner on top of another", {{0, 0}, {0, 0}, {100, 100}, {0, 100}}, true},
  };
  for (const QuadCase& c : cases) {
    const cv::Mat M = cv::getPerspectiveTransform(corners, c.quad);
    EXPECT_EQ(Pano::isStrangPolygon(M, img, img), c.strange) << c.what;
  }
  EXPECT_TRUE(Pano::isStrangPolygon(cv::Mat(), img, img));
  EXPECT_TRUE(Pano::isStrangPolygon(cv::Mat::eye(3, 3, CV_64F), cv::Mat(), img));
  EXPECT_TRUE(Pano::isStrangPolygon(cv::Mat(translation(1e9, 0)), img, img));
}

TEST(PanoDelete, DownToNoShotLeavesNoPanorama) {
  Pano pano(plain({100, 100}), 0, "a");
  ASSERT_EQ(addShot(pano, plain({100, 100}), translation(50, 0), 1), IMS::kStitchOk);
  EXPECT_TRUE(pano.backOne());
  EXPECT_EQ(pano.render(), IMS::kStitchOk);
  EXPECT_EQ(pano.getPanorama().size(), cv::Size(100, 100));
  EXPECT_TRUE(pano.backOne());
  EXPECT_EQ(pano.render(), IMS::kStitchOk);
  EXPECT_TRUE(pano.getPanorama().empty());
  EXPECT_EQ(pano.getBestListIndex(), -1);
  EXPECT_FALSE(pano.backOne());

  ASSERT_EQ(addShot(pano, plain({100, 100}), cv::Matx33d::eye(), 2), IMS::kStitchOk);
  pano.clear();
  EXPECT_EQ(pano.getFramesSize(), 0);
}

// Three shots of the shelf, the outer two turned away from the middle one.
TEST(PanoShelf, ChoosesTheViewOfTheSmallestBoxAndDrawsTheShelf) {
  const std::vector<photo_test::Shot> shots = {
      photo_test::shoot(photo_test::pose(450, 450, 7, 2, 4)),
      photo_test::shoot(photo_test::pose(650, 440)),
      photo_test::shoot(photo_test::pose(850, 455, -7, -2, -4)),
  };
  const std::vector<cv::Point2d> corners = {{0, 0}, {359, 0}, {359, 639}, {0, 639}};

  // The truth: each shot as point of view, the box of all shots' corners in its pixels.
  const auto boxInView = [&](size_t v) {
    std::vector<cv::Point2d> points;
    for (const photo_test::Shot& shot : shots) {
      std::vector<cv::Point2d> mapped;
      cv::perspectiveTransform(corners, mapped, cv::Mat(photo_test::aFromB(shots[v], shot)));
      points.insert(points.end(), mapped.begin(), mapped.end());
    }
    double x0 = 1e9, y0 = 1e9, x1 = -1e9, y1 = -1e9;
    for (const cv::Point2d& p : points) x0 = std::min(x0, p.x), y0 = std::min(y0, p.y), x1 = std::max(x1, p.x), y1 = std::max(y1, p.y);
    return cv::Rect(cv::Point(cvFloor(x0), cvFloor(y0)), cv::Point(cvFloor(x1) + 1, cvFloor(y1) + 1));
  };
  ASSERT_LT(boxInView(1).area(), boxInView(0).area());
  ASSERT_LT(boxInView(1).area(), boxInView(2).area());
  const cv::Rect box = boxInView(1);

  Pano pano(shots[0].image, 10, "a");
  for (size_t i = 1; i < shots.size(); ++i) {
    ASSERT_EQ(addShot(pano, shots[i].image, photo_test::aFromB(shots[i - 1], shots[i]), 10 + static_cast<int>(i)),
              IMS::kStitchOk);
  }
  EXPECT_EQ(pano.getBestListIndex(), 1);
  EXPECT_EQ(pano.getBestIndex(), 11);
  const cv::Mat& panorama = pano.getPanorama();
  EXPECT_NEAR(panorama.cols, box.width, 1);
  EXPECT_NEAR(panorama.rows, box.height, 1);

  // The shelf drawn straight into the panorama's pixels, compared where the shots cover it,
  // away from their borders and outlines.
  const cv::Matx33d canvas_from_scene = translation(-box.x, -box.y) * shots[1].frame_from_scene;
  const cv::Mat direct = photo_test::shelf().render(canvas_from_scene, panorama.size());
  cv::Mat covered = cv::Mat::zeros(panorama.size(), CV_8U);
  cv::Mat outlines = cv::Mat::zeros(panorama.size(), CV_8U);
  for (const photo_test::Shot& shot : shots) {
    const cv::Matx33d canvas_from_shot = canvas_from_scene * shot.frame_from_scene.inv();
    cv::Mat footprint;
    cv::warpPerspective(cv::Mat(shot.image.size(), CV_8U, cv::Scalar(255)), footprint, cv::Mat(canvas_from_shot),
                        panorama.size(), cv::INTER_NEAREST);
    covered |= footprint;
    std::vector<cv::Point2d> outline;
    cv::perspectiveTransform(corners, outline, cv::Mat(canvas_from_shot));
    std::vector<cv::Point> polygon(outline.begin(), outline.end());
    cv::polylines(outlines, polygon, true, cv::Scalar(255), 7);
  }
  cv::erode(covered, covered, cv::Mat(), {-1, -1}, 3);
  const cv::Mat compared = covered & ~outlines;
  ASSERT_GT(cv::countNonZero(compared), panorama.total() / 2);
  cv::Mat gray_panorama, gray_direct, difference;
  cv::cvtColor(panorama, gray_panorama, cv::COLOR_BGR2GRAY);
  cv::cvtColor(direct, gray_direct, cv::COLOR_BGR2GRAY);
  cv::absdiff(gray_panorama, gray_direct, difference);
  EXPECT_LE(cv::mean(difference, compared)[0], 2.0);
}

// A walk along the shelf with a wavering hand: the box grows every way and the point of view moves.
TEST(PanoIncremental, DrawingOnlyTheNewShotEqualsDrawingThemAll) {
  cv::RNG rng(5);
  std::vector<photo_test::Shot> shots;
  for (int i = 0; i < 14; ++i) {
    shots.push_back(photo_test::shoot(photo_test::pose(250 + 70 * i, 450 + rng.uniform(-40, 40), rng.uniform(-4.0, 4.0),
                                                       rng.uniform(-4.0, 4.0), rng.uniform(-3.0, 3.0))));
  }
  Pano pano(shots[0].image, 0, "0");
  for (size_t i = 1; i < shots.size(); ++i) {
    ASSERT_EQ(addShot(pano, shots[i].image, photo_test::aFromB(shots[i - 1], shots[i]), static_cast<int>(i)), IMS::kStitchOk);
    const cv::Mat added = pano.getPanorama().clone();
    ASSERT_EQ(pano.render(), IMS::kStitchOk);
    ASSERT_EQ(added.size(), pano.getPanorama().size()) << "shot " << i;
    EXPECT_LE(cv::norm(added, pano.getPanorama(), cv::NORM_INF), 1.0) << "shot " << i;
  }
}

}  // namespace
