// A panorama rebuilt from keyframes of a known scene with known homographies
// must match the scene rendered straight onto the same canvas.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/canvas.h"
#include "flow/src/stitch/panorama_rendering.h"
#include "geometry_test_support.h"

namespace lindqor::test {
namespace {

// Seeded shelves of boxes with labels and price tags, slightly blurred as a lens would.
cv::Mat shelfScene(cv::Size size) {
  cv::RNG rng(20240611);
  cv::Mat scene(size, CV_8UC3, cv::Scalar(225, 228, 230));
  for (int shelfTop = 10; shelfTop < size.height; shelfTop += 210) {
    for (int x = rng.uniform(0, 20); x < size.width;) {
      const int width = rng.uniform(40, 120);
      const int height = rng.uniform(80, 170);
      const cv::Rect box(x, shelfTop + 180 - height, width, height);
      const cv::Scalar colour(rng.uniform(0, 256), rng.uniform(0, 256), rng.uniform(0, 256));
      cv::rectangle(scene, box, colour, cv::FILLED);
      cv::putText(scene, "A" + std::to_string(rng.uniform(10, 99)), box.tl() + cv::Point(4, 30),
                  cv::FONT_HERSHEY_SIMPLEX, 0.6, cv::Scalar(255, 255, 255) - colour, 2);
      x += width + rng.uniform(2, 12);
    }
    cv::rectangle(scene, cv::Rect(0, shelfTop + 180, size.width, 24), cv::Scalar(60, 60, 70),
                  cv::FILLED);
    for (int x = rng.uniform(0, 60); x < size.width; x += rng.uniform(90, 160)) {
      cv::rectangle(scene, cv::Rect(x, shelfTop + 184, 44, 16), cv::Scalar(250, 250, 250),
                    cv::FILLED);
      cv::putText(scene, std::to_string(rng.uniform(1, 9)) + ".99",
                  cv::Point(x + 3, shelfTop + 197), cv::FONT_HERSHEY_PLAIN, 0.8,
                  cv::Scalar(0, 0, 200), 1);
    }
  }
  cv::GaussianBlur(scene, scene, cv::Size(0, 0), 1.0);
  return scene;
}

cv::Mat toFloat(const cv::Matx33d& m) {
  cv::Mat f;
  cv::Mat(m).convertTo(f, CV_32F);
  return f;
}

class PanoramaReconstructionTest : public ScratchFolderTest {};

TEST_F(PanoramaReconstructionTest, MatchesTheSceneRenderedOntoTheCanvasAwayFromSeams) {
  const cv::Mat scene = shelfScene({1800, 640});
  const cv::Size keyframe(480, 560);
  // Five views panning right by 300 px, each turned a little (perspective in x).
  std::vector<cv::Mat> pano_from_kf;
  std::vector<std::string> paths;
  for (int i = 0; i < 5; ++i) {
    const cv::Matx33d turn(1, 0, 0, 0, 1, 0, 4e-5 * (i - 2), 0, 1);
    const cv::Matx33d kf_from_scene = turn * cv::Matx33d(1, 0, -300.0 * i - 20, 0, 1, -20, 0, 0, 1);
    cv::Mat image;
    cv::warpPerspective(scene, image, kf_from_scene, keyframe, cv::INTER_LINEAR,
                        cv::BORDER_REFLECT);
    paths.push_back(path("keyframe_" + std::to_string(i) + ".png"));
    ASSERT_TRUE(cv::imwrite(paths.back(), image));
    pano_from_kf.push_back(toFloat(kf_from_scene.inv()));
  }

  cv::Mat pano;
  ASSERT_EQ(generatePanorama(pano_from_kf, paths, pano, 4000), 0);
  // Every corner lies at positive coordinates, where truncation and flooring agree.
  cv::Rect box;
  ASSERT_EQ(getBoundingBox(pano_from_kf, cornersOf(480, 560), box), 0);
  ASSERT_GT(box.x, 0);
  ASSERT_EQ(pano.size(), box.size());

  const cv::Matx33d canvas_from_scene(1, 0, -box.x, 0, 1, -box.y, 0, 0, 1);
  cv::Mat reference;
  cv::warpPerspective(scene, reference, canvas_from_scene, box.size());

  // Compare where some keyframe covers the canvas, at least 4 px from any keyframe's edge.
  const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {9, 9});
  cv::Mat inside = cv::Mat::zeros(box.size(), CV_8U), seams = inside.clone();
  for (const cv::Mat& H : pano_from_kf) {
    cv::Mat footprint, grown, shrunk;
    cv::warpPerspective(cv::Mat(keyframe, CV_8U, cv::Scalar(255)), footprint,
                        cv::Matx33d(canvas_from_scene) * cv::Matx33d(cv::Mat_<double>(H)),
                        box.size(), cv::INTER_NEAREST);
    cv::dilate(footprint, grown, kernel);
    cv::erode(footprint, shrunk, kernel);
    inside |= shrunk;
    seams |= grown & ~shrunk;
  }
  const cv::Mat compared = inside & ~seams;
  ASSERT_GT(cv::countNonZero(compared), box.area() / 2);
  cv::Mat difference;
  cv::absdiff(pano, reference, difference);
  const cv::Scalar mean = cv::mean(difference, compared);
  EXPECT_LE((mean[0] + mean[1] + mean[2]) / 3, 2.0);
}

}  // namespace
}  // namespace lindqor::test
