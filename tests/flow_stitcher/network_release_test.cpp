// Releasing a network while another thread runs it; run under ThreadSanitizer as well.
#include <atomic>
#include <future>
#include <thread>

#include <gtest/gtest.h>

#include "flow/src/cvml/unit_detector.h"
#include "flow/src/lindqor_api.h"
#include "flow_models.h"

namespace flowtest {
namespace {

using namespace std::chrono_literals;

// The frame thread has found the published detector and is about to run it when the owner
// releases it: the release waits for the inference, which runs on a live object.
TEST(NetworkRelease, WaitsForTheInferenceHoldingTheNetwork) {
  const std::string model = unitDetectorModel(5, 1, {160, 160, 80, 40, 0.9f});
  const UnitDetectorHandle handle = initUnitDetectorFromBuffer(asBytes(model).data(), model.size());
  ASSERT_NE(handle, nullptr);

  std::promise<void> found;
  std::atomic<bool> finished{false};
  std::vector<cvml::Object> objects;
  int result = -1;
  std::thread frame_thread([&] {
    const std::shared_ptr<cvml::UnitDetector> detector = cvml::UnitDetector::getInstance();
    found.set_value();
    std::this_thread::sleep_for(50ms);  // the release starts meanwhile
    result = detector->infer(cv::Mat(1280, 720, CV_8UC3, cv::Scalar::all(90)), objects, false, nullptr);
    finished = true;
  });
  found.get_future().wait();
  EXPECT_EQ(releaseUnitDetector(handle), 0);
  EXPECT_TRUE(finished) << "released while the inference still needed the network";
  frame_thread.join();
  EXPECT_EQ(result, 0);
  EXPECT_EQ(objects.size(), 1u);
  EXPECT_THROW(cvml::UnitDetector::getInstance(), std::runtime_error);
}

}  // namespace
}  // namespace flowtest
