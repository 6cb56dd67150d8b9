// A panorama rebuilt from simulated shelf keyframes with ground-truth
// homographies must match the shelf rendered straight onto the same canvas.
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "flow/src/stitch/canvas.h"
#include "flow/src/stitch/panorama_rendering.h"
#include "geometry_test_support.h"
#include "shelfsim/camera.h"
#include "shelfsim/scene.h"

namespace lindqor::test {
namespace {

constexpr int kKeyframes = 5;
const shelfsim::CameraSpec kCamera{360, 640, 30.0, 0.0};
const cv::Size kFrame(kCamera.width, kCamera.height);

const shelfsim::Scene& shelf() {
  static const shelfsim::Scene scene = shelfsim::Scene::shelf(11, {1400.0, 900.0, 1.5});
  return scene;
}

// A hand panning right by about a third of the view per keyframe, turning a little.
shelfsim::Pose keyframePose(int i) {
  constexpr double kDeg = CV_PI / 180;
  return {400.0 + 120.0 * i,    450.0 + 6.0 * (i % 2),    500.0 - 10.0 * i,
          1.5 * kDeg * (i - 2), 0.8 * kDeg * (1 - i % 3), 1.0 * kDeg * (i % 2 ? 1 : -1)};
}

cv::Mat toFloat(const cv::Matx33d& m) {
  cv::Mat f;
  cv::Mat(m).convertTo(f, CV_32F);
  return f;
}

class PanoramaReconstructionTest : public ScratchFolderTest {
 protected:
  void SetUp() override {
    ScratchFolderTest::SetUp();
    const cv::Matx33d kf0_from_scene = shelfsim::frameFromScene(kCamera, keyframePose(0));
    // Keyframe 0's plane, moved so that every canvas coordinate is positive.
    const cv::Matx33d pano_from_kf0(1, 0, 64, 0, 1, 64, 0, 0, 1);
    pano_from_scene_ = pano_from_kf0 * kf0_from_scene;
    for (int i = 0; i < kKeyframes; ++i) {
      const cv::Matx33d kf_from_scene = shelfsim::frameFromScene(kCamera, keyframePose(i));
      pano_from_kf_.push_back(
          toFloat(pano_from_kf0 * shelfsim::frameBFromFrameA(kf_from_scene, kf0_from_scene)));
      keyframes_.push_back(shelf().render(kf_from_scene, kFrame));
    }
    ASSERT_EQ(getBoundingBox(pano_from_kf_, cornersOf(kFrame.width, kFrame.height), box_), 0);
    ASSERT_GT(box_.x, 0);  // truncation and flooring then agree on the canvas
    ASSERT_GT(box_.y, 0);
    measureFootprints();
  }

  std::vector<std::string> writeKeyframes(const std::vector<cv::Mat>& images) {
    std::vector<std::string> paths;
    for (std::size_t i = 0; i < images.size(); ++i) {
      paths.push_back(path("keyframe_" + std::to_string(i) + ".png"));
      EXPECT_TRUE(cv::imwrite(paths.back(), images[i]));
    }
    return paths;
  }

  cv::Matx33d canvasFromPano() const {
    return {1, 0, -double(box_.x), 0, 1, -double(box_.y), 0, 0, 1};
  }

  std::vector<cv::Mat> pano_from_kf_;
  std::vector<cv::Mat> keyframes_;
  cv::Matx33d pano_from_scene_;
  cv::Rect box_;
  cv::Mat owner_;     // index of the last keyframe covering each canvas pixel, or -1
  cv::Mat compared_;  // covered pixels at least 4 px from every keyframe's edge

 private:
  void measureFootprints() {
    const cv::Mat kernel = cv::getStructuringElement(cv::MORPH_RECT, {9, 9});
    owner_ = cv::Mat(box_.size(), CV_32S, cv::Scalar(-1));
    cv::Mat inside = cv::Mat::zeros(box_.size(), CV_8U), seams = inside.clone();
    for (int i = 0; i < kKeyframes; ++i) {
      cv::Mat footprint, grown, shrunk;
      cv::warpPerspective(cv::Mat(kFrame, CV_8U, cv::Scalar(255)), footprint,
                          canvasFromPano() * cv::Matx33d(cv::Mat_<double>(pano_from_kf_[i])),
                          box_.size(), cv::INTER_NEAREST);
      owner_.setTo(i, footprint);
      cv::dilate(footprint, grown, kernel);
      // Outside the canvas counts as uncovered, so canvas edges are excluded too.
      cv::erode(footprint, shrunk, kernel, {-1, -1}, 1, cv::BORDER_CONSTANT, cv::Scalar(0));
      inside |= shrunk;
      seams |= grown & ~shrunk;
    }
    compared_ = inside & ~seams;
    ASSERT_GT(cv::countNonZero(compared_), box_.area() / 2);
  }
};

TEST_F(PanoramaReconstructionTest, MatchesTheShelfRenderedOntoTheCanvasAwayFromSeams) {
  cv::Mat pano;
  ASSERT_EQ(generatePanorama(pano_from_kf_, writeKeyframes(keyframes_), pano, 2000), 0);
  ASSERT_EQ(pano.size(), box_.size());
  const cv::Mat reference = shelf().render(canvasFromPano() * pano_from_scene_, box_.size());
  cv::Mat difference;
  cv::absdiff(pano, reference, difference);
  const cv::Scalar mean = cv::mean(difference, compared_);
  EXPECT_LE((mean[0] + mean[1] + mean[2]) / 3, 2.0);
}

TEST_F(PanoramaReconstructionTest, LaterKeyframeWinsEveryOverlap) {
  // Keyframe i painted flat in grey 40 (i + 1): the canvas shows whose pixels won.
  std::vector<cv::Mat> flat;
  for (int i = 0; i < kKeyframes; ++i)
    flat.emplace_back(kFrame, CV_8UC3, cv::Scalar::all(40 * (i + 1)));
  cv::Mat pano;
  ASSERT_EQ(generatePanorama(pano_from_kf_, writeKeyframes(flat), pano, 2000), 0);
  cv::Mat grey, expected;
  cv::extractChannel(pano, grey, 0);
  owner_.convertTo(expected, CV_8U, 40, 40);
  EXPECT_EQ(cv::countNonZero((grey != expected) & compared_), 0);
  // Each of the five keyframes still shows somewhere: none is wholly covered.
  for (int i = 0; i < kKeyframes; ++i) EXPECT_GT(cv::countNonZero((owner_ == i) & compared_), 0);
}

}  // namespace
}  // namespace lindqor::test
