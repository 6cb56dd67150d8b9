/*
 * Checks how recorded motion gets from CSV text to the samples a consumer receives. The reader
 * tests write files into a temporary folder and read them back: text made from a simulated camera
 * path must come back exactly, and malformed text must be refused with a telling message. The
 * playback tests give a replay source five samples 0.1 s apart and ask which one is current,
 * through a motion manager's ticks or by reading the source directly. Time is virtual: it moves
 * when a test advances the main executor, and a replay clock must also be released from its hold
 * first.
 */
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "VirtualDevice.h"
#include "foundation/TempFolder.h"
#include "platform/devices/MotionManager.h"
#include "platform/devices/ReplayMotionSource.h"
#include "shelfsim/motion.h"
#include "shelfsim/path.h"
#include "shelfsim/recording.h"

namespace devices_test {
namespace {

using platform::DeviceMotion;
using platform::MotionCsvError;
using platform::ReplayMotionSource;
using platform::test::TempFolder;
using platform::test::writeText;

// Samples of a phone turning in place, at `rate_hz` for `seconds`.
std::vector<shelfsim::MotionSample> turning(double rate_hz, double seconds) {
  // Start and target share their position and differ only in the angles, so the path turns without
  // travelling.
  const shelfsim::CameraPath path({0, 0, 600, 0, 0, 0},
                                  {{{0, 0, 600, 0.2, -0.1, 0.3}, seconds, 0}}, shelfsim::Shake{0.5, 2}, 3);
  std::vector<shelfsim::MotionSample> samples;
  // Both ends are included: 100 Hz for 0.5 s gives 51 samples, 10 Hz for 0.2 s gives 3. Dividing
  // the index each time keeps rounding errors from adding up.
  for (int i = 0; i * 1.0 / rate_hz <= seconds; ++i) samples.push_back(shelfsim::motionAt(path, i / rate_hz));
  return samples;
}

// The comparisons are exact, so the CSV text must carry enough digits for each double to survive
// the round trip.
TEST(MotionCsvTest, ReadsEveryColumnOfTheSimulatorsFile) {
  const std::vector<shelfsim::MotionSample> truth = turning(100, 0.5);
  TempFolder folder;
  writeText(folder / "motion.csv", shelfsim::motionCsv(truth));
  const std::vector<DeviceMotion> read = platform::readMotionCsv(folder / "motion.csv");
  ASSERT_EQ(read.size(), truth.size());
  for (std::size_t i = 0; i < truth.size(); ++i) {
    const shelfsim::MotionSample& t = truth[i];
    const DeviceMotion& r = read[i];
    EXPECT_EQ(r.timestamp, t.t_s);
    EXPECT_EQ(r.gravity, (platform::MotionVector{t.gravity_g[0], t.gravity_g[1], t.gravity_g[2]}));
    EXPECT_EQ(r.userAcceleration, (platform::MotionVector{t.user_acceleration_g[0], t.user_acceleration_g[1],
                                                          t.user_acceleration_g[2]}));
    EXPECT_EQ(r.rotationRate, (platform::MotionVector{t.rotation_rate[0], t.rotation_rate[1], t.rotation_rate[2]}));
    const platform::RotationMatrix& m = r.attitude.rotationMatrix;
    // The simulator's matrix stores its nine values row by row, so m12 must match the second
    // value; a transposed read would fail here.
    EXPECT_EQ((std::vector<double>{m.m11, m.m12, m.m13, m.m21, m.m22, m.m23, m.m31, m.m32, m.m33}),
              std::vector<double>(t.attitude.val, t.attitude.val + 9));
    EXPECT_EQ(r.attitude.yaw, t.yaw);
    EXPECT_EQ(r.attitude.pitch, t.pitch);
    EXPECT_EQ(r.attitude.roll, t.roll);
  }
}

TEST(MotionCsvTest, RefusesMalformedFilesNamingTheLine) {
  // The header without its line end, so that each case below places its own.
  const std::string header = shelfsim::motionCsv({}).substr(0, shelfsim::motionCsv({}).size() - 1);
  // A valid row of 22 columns with the time first. Cases put another time in front of substr(1),
  // which drops the leading 0; substr(6) starts after "0,0,-1", so that "x" takes the place of the
  // third column.
  const std::string row = "0,0,-1,0,0,0,0,0,0,0,1,0,0,0,1,0,0,0,1,0,0,0";
  struct Case {
    const char* name;
    std::string text;
    const char* message;
  };
  const Case cases[] = {
      {"other header", "t,gx,gy,gz\n" + row + "\n", "line 1: not the header"},
      {"no samples", header + "\n\n", "no samples"},
      {"short row", header + "\n" + row.substr(0, row.size() - 2) + "\n", "line 2: 21 columns"},
      {"long row", header + "\n" + row + ",0\n", "line 2: more than 22 columns"},
      {"not a number", header + "\n" + row + "\n0.01,0,x" + row.substr(6) + "\n", "line 3: 'x' is not a finite number"},
      {"not finite", header + "\n" + "nan" + row.substr(1) + "\n", "'nan' is not a finite number"},
      {"back in time", header + "\n0.02" + row.substr(1) + "\n0.01" + row.substr(1) + "\n", "line 3: t_s goes back"},
      // Times the clock's nanoseconds cannot hold.
      {"a time of 1e10 s", header + "\n0" + row.substr(1) + "\n1e10" + row.substr(1) + "\n",
       "line 3: t_s 1e10 is beyond 1000000000 s"},
      {"a time of -1e10 s", header + "\n-1e10" + row.substr(1) + "\n", "line 2: t_s -1e10 is beyond"},
      {"a time of 1e300 s", header + "\n1e300" + row.substr(1) + "\n", "line 2: t_s 1e300 is beyond"},
  };
  TempFolder folder;
  for (const Case& c : cases) {
    writeText(folder / "motion.csv", c.text);
    // Caught by hand because the message is checked too; c.message need only be a part of it.
    try {
      platform::readMotionCsv(folder / "motion.csv");
      ADD_FAILURE() << c.name << ": accepted";
    } catch (const MotionCsvError& e) {
      EXPECT_NE(std::string(e.what()).find(c.message), std::string::npos) << c.name << ": " << e.what();
    }
  }
  // A file that cannot be opened is reported with the same exception type as a malformed one.
  EXPECT_THROW(platform::readMotionCsv(folder / "missing.csv"), MotionCsvError);
}

TEST(MotionCsvTest, ReadsWindowsLineEnds) {
  std::string text = shelfsim::motionCsv(turning(10, 0.2));
  // After the insertion the line feed found stands at at + 1, so the search goes on from at + 2;
  // from at + 1 it would find the same one for ever.
  for (std::size_t at = text.find('\n'); at != std::string::npos; at = text.find('\n', at + 2)) text.insert(at, "\r");
  TempFolder folder;
  writeText(folder / "motion.csv", text);
  EXPECT_EQ(platform::readMotionCsv(folder / "motion.csv").size(), 3u);
}

class ReplayMotionSourceTest : public VirtualDeviceTest {};

TEST_F(ReplayMotionSourceTest, EachTickGetsTheLatestSampleOnTheExecutorsClockAndTheLastRepeats) {
  std::vector<DeviceMotion> samples(5);
  for (int i = 0; i < 5; ++i) samples[i].timestamp = 0.1 * i;  // 0 ... 0.4 s
  advance(1);                                                   // the replay starts at a later time
  // The second argument is the executor time at which timestamp 0 plays, here 0.1 s from now, so
  // the first tick falls before the recording.
  auto source = std::make_shared<ReplayMotionSource>(samples, main->clock().now() + after(0.1));
  platform::MotionManager manager(source);
  manager.setDeviceMotionUpdateInterval(0.05);
  std::vector<double> played;  // timestamps, -1 for none
  manager.startDeviceMotionUpdates(main, [&played](const std::optional<DeviceMotion>& m, const auto&) {
    played.push_back(m ? m->timestamp : -1);
  });
  advance(0.6);
  // Twelve ticks: the first comes 0.05 s before the origin and has no sample, and the last, at 0.5
  // s of the recording, still gets the one of 0.4 s. The long literal is what 0.1 * 3 gives in
  // doubles.
  EXPECT_EQ(played, (std::vector<double>{-1, 0, 0, 0.1, 0.1, 0.2, 0.2, 0.30000000000000004, 0.30000000000000004,
                                         0.4, 0.4, 0.4}))
      << "ticks every 0.05 s from 0.05 s before the origin; a tick at a sample's time plays it";
  EXPECT_EQ(source->availability(), platform::MotionAvailability{});
}

TEST_F(ReplayMotionSourceTest, OnAReplayClockPlaysRecordingTimeAndStopsWithIt) {
  std::vector<DeviceMotion> samples(5);
  for (int i = 0; i < 5; ++i) samples[i].timestamp = 0.1 * i;
  const auto clock = std::make_shared<platform::ReplayClock>(main->clock());
  const platform::MotionAvailability noMagnetometer{true, true, false};
  auto source = std::make_shared<ReplayMotionSource>(samples, clock, noMagnetometer);
  // Asks the source directly, without a manager; it relies on there being a sample, which holds
  // here because the recording begins at 0.
  const auto playing = [&] { return source->read(main->clock().now()).motion->timestamp; };
  advance(1);
  EXPECT_EQ(playing(), 0) << "a replay clock starts held at zero";
  clock->resume();
  // Lets the recording run up to 0.2 s and no further: 0.15 s after the release the sample of 0.1
  // s is current, and a whole second later the clock still stands at 0.2 s.
  clock->holdAt(after(0.2));
  advance(0.15);
  EXPECT_EQ(playing(), 0.1);
  advance(1);
  EXPECT_EQ(playing(), 0.2) << "held";
  clock->resume();
  clock->holdAt(after(10));
  // The recording now stands at 0.3 s. Had it run on through the hold it would be at 1.25 s and
  // the last sample, 0.4, would play.
  advance(0.1);
  EXPECT_EQ(playing(), 0.30000000000000004) << "goes on from where it was held";
  EXPECT_FALSE(platform::MotionManager(source).isMagnetometerAvailable());
  // The typed null pointer selects the constructor that takes a replay clock, which must refuse it
  // at once rather than at the first read.
  EXPECT_THROW(ReplayMotionSource(samples, std::shared_ptr<const platform::ReplayClock>{}, {}), std::invalid_argument);
}

// On a replay clock whose walk waits, the person holds still at the first sample until the walk
// starts; a walk started again goes back to it.
TEST_F(ReplayMotionSourceTest, OnAReplayClockPlaysTheWalk) {
  std::vector<DeviceMotion> samples(5);
  for (int i = 0; i < 5; ++i) samples[i].timestamp = 0.1 * i;
  const auto clock = std::make_shared<platform::ReplayClock>(main->clock(), platform::ReplayClock::Walk::onRequest);
  auto source = std::make_shared<ReplayMotionSource>(samples, clock, platform::MotionAvailability{});
  const auto playing = [&] { return source->read(main->clock().now()).motion->timestamp; };
  clock->resume();
  clock->holdAt(after(1));
  advance(2);
  EXPECT_EQ(playing(), 0) << "no walk yet";
  // The walk's zero is put at 1 s of the replay clock, where it is being held; 0.25 s after the
  // release the clock shows 1.25 s, and the walk plays its sample of 0.2 s.
  clock->startWalkAt(after(1));
  clock->resume();
  clock->holdAt(after(10));
  advance(0.25);
  EXPECT_EQ(playing(), 0.2);
  // The new start lies ahead of the clock's 1.25 s, so the walk is waiting again and the first
  // sample holds.
  clock->startWalkAt(after(10));
  EXPECT_EQ(playing(), 0) << "walked again: back at the start";
}

TEST(ReplayMotionSourceRefusalTest, RefusesSamplesItCannotPlay) {
  std::vector<DeviceMotion> backwards(2);
  backwards[0].timestamp = 1;
  EXPECT_THROW(ReplayMotionSource({}, {}), std::invalid_argument);
  EXPECT_THROW(ReplayMotionSource(backwards, {}), std::invalid_argument);
  // A comparison with NaN is false, so a check that only looks for times going back would let this
  // pair through.
  backwards[0].timestamp = std::nan("");
  EXPECT_THROW(ReplayMotionSource(backwards, {}), std::invalid_argument);
  // A single sample cannot be out of order, so only its size can be the reason for the refusal.
  std::vector<DeviceMotion> distant(1);
  distant[0].timestamp = 1e10;  // beyond the clock's nanoseconds
  EXPECT_THROW(ReplayMotionSource(distant, {}), std::invalid_argument);
}

}  // namespace
}  // namespace devices_test
