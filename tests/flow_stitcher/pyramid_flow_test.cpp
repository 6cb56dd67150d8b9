// The corner search of frame intake: bit for bit what cv::calcOpticalFlowPyrLK finds on the same
// pyramids, so that keyframes, tracking and every shelf walk stay as they were with OpenCV's.
#include <cstring>
#include <string>
#include <vector>

#include <gtest/gtest.h>
#include <opencv2/video/tracking.hpp>

#include "flow/src/stitch/frame_conversion.h"
#include "flow/src/stitch/frame_tracking.h"
#include "flow/src/stitch/pyramid_flow.h"
#include "stitcher_test_support.h"
#include "support/TestName.h"

namespace flowtest {
namespace {

bool sameBits(float a, float b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// A pair of frames of a pan and the searches run between them.
struct FlowCase {
  std::string name;
  std::uint64_t seed;                 // the shelf
  double step_mm;                     // how far the camera moved between the two frames
  std::vector<cv::Point2f> guesses;   // where each search starts the corners from (thumbnail pixels)
  bool blank = false;                 // a flat grey stripe over the first frame: corners there refuse
};

std::vector<FlowCase> flowCases() {
  return {
      {"a step at 30 frames a second", 41, 12.0, {{0, 0}}},
      {"a step at 4 frames a second, searched from still and from the step ahead", 7, 90.0, {{0, 0}, {16.5f, -0.75f}}},
      {"a step of a third of the view", 13, 180.0, {{0, 0}, {40.f, 2.f}}},
      {"a guess that leads the corners out of the view", 41, 12.0, {{-70.f, 20.f}, {0, 0}}},
      {"corners on a flat stripe", 5, 30.0, {{0, 0}, {3.f, 0.f}}, true},
  };
}

class PyramidFlow : public ::testing::TestWithParam<FlowCase> {};

TEST_P(PyramidFlow, FindsWhatOpenCVFindsToTheBit) {
  const FlowCase& c = GetParam();
  const shelfsim::CameraSpec camera{360, 640, 30.0, 0.0};
  const ShelfPan pan(shelfsim::Scene::shelf(c.seed, {1500.0, 1500.0, 1.0}), camera, {500, 700, 900},
                     {c.step_mm, 2.0, 0.0, 0.0, 0.0, 0.002}, 2);
  lindqor::Frame frames[2];
  for (int k = 0; k < 2; ++k) {
    const FrameDataInput input = nv12Input(pan.nv12(k), 33 * k);
    ASSERT_EQ(lindqor::convertFrameDataInputToFrame(&input, frames[k]), 0);
  }
  if (c.blank) frames[0].smallImage.rowRange(20, 70).setTo(128);
  lindqor::detectTrackPoints(frames[0]);
  std::vector<cv::Point2f> start;
  cv::KeyPoint::convert(frames[0].trackPoints, start);
  ASSERT_GT(start.size(), 50u);
  // Corners along a line from beyond one corner of the thumbnail to beyond the opposite one: the
  // search's border cases at each level.
  const cv::Size size = frames[0].smallImage.size();
  for (int i = 0; i <= 40; ++i) {
    start.emplace_back(-30.f + (size.width + 60.f) * i / 40.f, -30.f + (size.height + 60.f) * i / 40.f);
  }
  const std::vector<cv::Mat> from = lindqor::trackingPyramid(frames[0].smallImage);
  const std::vector<cv::Mat> to = lindqor::trackingPyramid(frames[1].smallImage);
  const cv::TermCriteria criteria(cv::TermCriteria::COUNT | cv::TermCriteria::EPS, 30, 0.01);

  // The corners shared with a second thread, or their patches read ahead, come out as they do on
  // one thread reading them as it goes.
  lindqor::SideThread side;
  const struct {
    bool wide;
    lindqor::SideThread* side;
    bool ahead;
    const char* name;
  } runs[] = {{true, nullptr, false, "256-bit vectors where the processor has them"},
              {false, nullptr, false, "128-bit vectors"},
              {true, &side, false, "256-bit vectors, the corners shared with a side thread"},
              {true, &side, true, "256-bit vectors, the patches read ahead, the corners shared"},
              {false, nullptr, true, "128-bit vectors, the patches read ahead"}};
  for (const auto& run : runs) {
    SCOPED_TRACE(run.name);
    const lindqor::FlowSettings settings{cv::Size(25, 25), 2, criteria, 1e-4, run.wide};
    lindqor::CornerPatches patches;
    if (run.ahead) lindqor::readCornerPatches(from, start, settings, patches);
    const std::vector<lindqor::CornerFlow> flows =
        lindqor::flowCorners(from, to, start, c.guesses, settings, run.side, run.ahead ? &patches : nullptr);
    ASSERT_EQ(flows.size(), c.guesses.size());
    for (size_t g = 0; g < c.guesses.size(); ++g) {
      std::vector<cv::Point2f> end;
      int flags = 0;
      if (c.guesses[g] != cv::Point2f()) {
        flags = cv::OPTFLOW_USE_INITIAL_FLOW;
        for (const cv::Point2f& p : start) end.push_back(p + c.guesses[g]);
      }
      std::vector<unsigned char> status;
      std::vector<float> error;
      cv::calcOpticalFlowPyrLK(from, to, start, end, status, error, cv::Size(25, 25), 2, criteria, flags, 1e-4);
      const lindqor::CornerFlow& flow = flows[g];
      int found = 0, lost = 0;
      for (size_t i = 0; i < start.size(); ++i) {
        SCOPED_TRACE("search " + std::to_string(g) + ", corner " + std::to_string(i));
        EXPECT_EQ(flow.found[i], status[i]);
        EXPECT_TRUE(sameBits(flow.end[i].x, end[i].x) && sameBits(flow.end[i].y, end[i].y))
            << flow.end[i] << " against " << end[i];
        if (status[i] != 0) {
          EXPECT_TRUE(sameBits(flow.patchDifference[i], error[i])) << flow.patchDifference[i] << " against " << error[i];
        }
        (status[i] != 0 ? found : lost) += 1;
      }
      // Both outcomes occur in every search: the comparison covers the lost corners' paths too.
      EXPECT_GT(found, 0);
      EXPECT_GT(lost, 0);
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, PyramidFlow, ::testing::ValuesIn(flowCases()),
                         [](const ::testing::TestParamInfo<FlowCase>& info) {
                           return test_support::testNameFrom(info.param.name);
                         });

}  // namespace
}  // namespace flowtest
