#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "StitchModules/Managers/StitchFlowStateMachine.h"
#include "platform/dispatch/MainExecutor.h"
#include "platform/dispatch/ManualExecutor.h"

namespace vantelle {
namespace {

using namespace std::chrono_literals;
using Event = StitchFlowEvent;

const platform::WallTime kWallStart = platform::WallTime{} + 1700000000s;

class StitchFlowStateMachineTest : public ::testing::Test {
 protected:
  std::shared_ptr<platform::ManualExecutor> main = std::make_shared<platform::ManualExecutor>(kWallStart);
  platform::ScopedMainExecutor mainScope{main};
  std::shared_ptr<StitchFlowStateMachine> machine = StitchFlowStateMachine::create();
  std::vector<std::string> heard;  // one line per listener call: phase and number of keyframes
};

std::string describe(StitchFlowPhase phase, const StitchFlowContext& context) {
  std::string line(rawValue(phase));
  if (context.recording) line += " " + std::to_string(context.recording->takeImages.size());
  if (context.error) line += " error";
  return line;
}

TEST_F(StitchFlowStateMachineTest, OnTheMainThreadAnEventIsReducedBeforeSendReturns) {
  machine->onUpdated = [&](StitchFlowPhase phase, const StitchFlowContext& context) {
    heard.push_back(describe(phase, context));
  };
  machine->send(Event::stopRecording());  // not accepted in idle, still heard
  machine->send(Event::startRecording("/cap", "/cap/video_recording.mp4"));
  machine->send(Event::addKeyframe("/cap/0.jpg", "/cap/0_c.jpg"));
  main->advance(3s);
  machine->send(Event::stopRecording());

  EXPECT_EQ(heard, (std::vector<std::string>{"PREVIEW", "RECORDING 0", "RECORDING 1", "STITCHING 1"}));
  EXPECT_EQ(machine->phase(), StitchFlowPhase::processing);
  ASSERT_TRUE(machine->context().processing);
  EXPECT_EQ(machine->context().processing->startTime, kWallStart + 3s);  // the main queue's wall clock
  EXPECT_EQ(main->pendingCount(), 0u);
}

TEST_F(StitchFlowStateMachineTest, AnEventSentByTheListenerIsHandledDepthFirst) {
  machine->onUpdated = [&](StitchFlowPhase phase, const StitchFlowContext& context) {
    heard.push_back("enter " + describe(phase, context));
    if (phase == StitchFlowPhase::recording) machine->send(Event::error(FlowError::recordingSetupFailed()));
    heard.push_back("leave " + describe(phase, context));
  };
  machine->send(Event::startRecording("/cap", "/cap/video_recording.mp4"));

  // The outer call keeps the pair of its own event although the machine has moved on.
  EXPECT_EQ(heard, (std::vector<std::string>{"enter RECORDING 0", "enter FAILED 0 error", "leave FAILED 0 error",
                                             "leave RECORDING 0"}));
  EXPECT_EQ(machine->phase(), StitchFlowPhase::failed);
}

TEST_F(StitchFlowStateMachineTest, EventsFromAnotherThreadWaitForTheMainQueueInOrder) {
  machine->onUpdated = [&](StitchFlowPhase phase, const StitchFlowContext& context) {
    heard.push_back(describe(phase, context));
  };
  std::thread([&] {
    machine->send(Event::startRecording("/cap", "/cap/video_recording.mp4"));
    for (int i = 0; i < 3; ++i) machine->send(Event::addKeyframe(std::to_string(i), std::to_string(i) + "c"));
    machine->send(Event::stopRecording());
  }).join();

  EXPECT_EQ(machine->phase(), StitchFlowPhase::idle);
  EXPECT_TRUE(heard.empty());
  main->drain();
  EXPECT_EQ(heard,
            (std::vector<std::string>{"RECORDING 0", "RECORDING 1", "RECORDING 2", "RECORDING 3", "STITCHING 3"}));
  EXPECT_EQ(machine->context().processing->recordingContext.takeImages, (std::vector<std::string>{"0", "1", "2"}));
}

TEST_F(StitchFlowStateMachineTest, AnEventQueuedForAMachineThatIsGoneIsDropped) {
  auto calls = std::make_shared<int>(0);
  machine->onUpdated = [calls](StitchFlowPhase, const StitchFlowContext&) { ++*calls; };
  std::thread([&] { machine->send(Event::reset()); }).join();
  machine.reset();

  EXPECT_EQ(main->drain(), 1u);  // the queued event ran and found no machine
  EXPECT_EQ(*calls, 0);
}

}  // namespace
}  // namespace vantelle
