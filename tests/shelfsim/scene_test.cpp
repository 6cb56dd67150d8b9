// Scenes from photos against generated ones, and the pyramid's choice of level.
#include <filesystem>

#include <gtest/gtest.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "shelfsim/camera.h"
#include "shelfsim/error.h"
#include "small_world.h"

namespace shelfsim {
namespace {

TEST(PhotoScene, RendersLikeTheImageItWasMadeFrom) {
  const Scene& shelf = testing::smallShelf();
  const auto file = std::filesystem::path(::testing::TempDir()) / "shelfsim_photo_scene.png";
  ASSERT_TRUE(cv::imwrite(file.string(), shelf.texture()));
  const Scene photo = Scene::photo(file.string(), shelf.widthMm());
  EXPECT_EQ(photo.kind(), "photo");
  EXPECT_DOUBLE_EQ(photo.pixelsPerMm(), shelf.pixelsPerMm());

  const CameraSpec camera = testing::smallCamera();
  for (const Pose& pose : {Pose{700, 450, 500, 0.1, 0, 0}, Pose{500, 300, 1200, 0, 0.05, 0.2}}) {
    const cv::Matx33d h = frameFromScene(camera, pose);
    EXPECT_EQ(cv::norm(photo.render(h, {camera.width, camera.height}),
                       shelf.render(h, {camera.width, camera.height}), cv::NORM_INF),
              0.0);
  }
  std::filesystem::remove(file);
}

TEST(Scene, FarViewsSampleACoarserLevelWithoutAliasing) {
  // From far away a frame pixel covers many texels; the render must match the texture
  // averaged down to the frame's scale, not a sparse sample of it.
  const Scene& shelf = testing::smallShelf();
  const CameraSpec camera = testing::smallCamera();
  const Pose far{700, 450, 2400, 0, 0, 0};
  const cv::Matx33d h = frameFromScene(camera, far);
  const cv::Mat view = shelf.render(h, {camera.width, camera.height});

  const double texels_per_pixel = shelf.pixelsPerMm() * far.distance_mm / focalLength(camera);
  ASSERT_GT(texels_per_pixel, 6.0);
  cv::Mat averaged;
  cv::resize(shelf.texture(), averaged, {}, 1 / texels_per_pixel, 1 / texels_per_pixel,
             cv::INTER_AREA);
  // Averaged pixel i covers texels around (i + 0.5) * s - 0.5, which the frame shows at
  // origin + i + (0.5 - 0.5 / s).
  const double centring = 0.5 - 0.5 / texels_per_pixel;
  const cv::Point2d origin(h(0, 2) + centring, h(1, 2) + centring);
  const cv::Rect inside(cv::Point(int(std::ceil(origin.x)) + 2, int(std::ceil(origin.y)) + 2),
                        cv::Size(averaged.cols - 6, averaged.rows - 6));
  cv::Mat shifted;
  cv::warpAffine(averaged, shifted, cv::Matx23d(1, 0, origin.x, 0, 1, origin.y), view.size());
  // Sampling the full-resolution texture directly scores about 24 dB here.
  EXPECT_GE(cv::PSNR(view(inside), shifted(inside)), 28.0);
}

TEST(Scene, RefusesWhatItCannotUse) {
  EXPECT_THROW(Scene::photo("/no/such/file.png", 1000), Error);
  EXPECT_THROW(Scene::fromImage(cv::Mat(10, 10, CV_8UC4), 1000), Error);
  EXPECT_THROW(Scene::fromImage(cv::Mat(10, 10, CV_8UC3), 0), Error);
  EXPECT_THROW(Scene::shelf(1, {100, 100, 0}), Error);
}

}  // namespace
}  // namespace shelfsim
