// Recordings read back by the one reader the replay camera and the replay tools share: what the
// simulator writes gives its frames and times, and every broken or hostile folder is refused with the
// file and the place named, before any number from it is converted or any frame allocated.
#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "cameras/Recordings.h"
#include "foundation/TempFolder.h"
#include "platform/media/PixelConversion.h"
#include "platform/media/RecordingReader.h"

namespace platform {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using shelfsim::RecordingFormat;

// The recordings are written once and shared by the tests, so a test that changes one must work on
// its own copy, as the tests of refusals do.
class RecordingReaderTest : public ::testing::Test {
 protected:
  // Runs once before the first test. Six frames are written in each of the three formats, from one
  // simulation that is kept so that the tests can ask it for the true times and pixels.
  static void SetUpTestSuite() {
    temp_ = new test::TempFolder;
    simulation_ = new shelfsim::Simulation(vantelle::test::smallPan(6));
    for (const auto format : {RecordingFormat::Png, RecordingFormat::Nv12, RecordingFormat::Mp4}) {
      vantelle::test::writeRecording(*simulation_, temp_->path() / "written", format);
    }
  }
  static void TearDownTestSuite() {
    delete simulation_;
    delete temp_;
  }
  // Relies on writeRecording naming each recording's folder after its format. It uses temp_, so it
  // can be called only between SetUpTestSuite and TearDownTestSuite.
  static fs::path written(RecordingFormat format) {
    return temp_->path() / "written" / std::string(shelfsim::recordingFormatName(format));
  }

  static test::TempFolder* temp_;
  static shelfsim::Simulation* simulation_;
};

// Null until SetUpTestSuite runs, so nothing evaluated earlier, such as a static initialiser, may
// use either pointer.
test::TempFolder* RecordingReaderTest::temp_ = nullptr;
shelfsim::Simulation* RecordingReaderTest::simulation_ = nullptr;

// Throws the reader's own text on failure, so a test that expects a readable recording fails with
// the reason. videoFormat matters for MP4 alone: PNG frames arrive as BGRA and NV12 files as NV12
// whatever is asked for.
std::unique_ptr<RecordingReader> opened(const fs::path& path, PixelFormat videoFormat = PixelFormat::bgra) {
  auto result = RecordingReader::open(path, videoFormat);
  if (auto* error = std::get_if<Error>(&result)) throw std::runtime_error(error->localizedDescription);
  return std::get<std::unique_ptr<RecordingReader>>(std::move(result));
}

TEST_F(RecordingReaderTest, GivesTheFramesAndTimesTheSimulatorWrote) {
  // The PNG and NV12 cases ask for the format they will not get, to show that the request is
  // ignored there; the two MP4 cases show that it is followed.
  const struct {
    RecordingFormat format;
    PixelFormat videoFormat;
    PixelFormat delivered;
    int width, height;  // as stored: nv12 files hold the upright frame turned
  } cases[] = {
      {RecordingFormat::Png, PixelFormat::nv12, PixelFormat::bgra, 180, 320},
      {RecordingFormat::Nv12, PixelFormat::bgra, PixelFormat::nv12, 320, 180},
      {RecordingFormat::Mp4, PixelFormat::bgra, PixelFormat::bgra, 180, 320},
      {RecordingFormat::Mp4, PixelFormat::nv12, PixelFormat::nv12, 180, 320},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(shelfsim::recordingFormatName(c.format));
    const auto reader = opened(written(c.format), c.videoFormat);
    EXPECT_EQ(reader->framesFormat(), shelfsim::recordingFormatName(c.format));
    EXPECT_EQ(reader->frameCount(), 6u);
    EXPECT_EQ(reader->width(), c.width);
    EXPECT_EQ(reader->height(), c.height);
    for (int i = 0; i < 6; ++i) {
      const std::optional<SampleBuffer> frame = reader->next();
      ASSERT_TRUE(frame) << i;
      EXPECT_EQ(frame->pixelFormat, c.delivered);
      EXPECT_EQ(frame->width, c.width);
      // Times are whole microseconds, rounded rather than cut: a t_s of 0.0666667 becomes 66667
      // over 1'000'000.
      EXPECT_EQ(frame->presentationTimeStamp,
                (MediaTime{std::llround(simulation_->frame(i).t_s * 1e6), 1'000'000}));
      // One frame's pixels are enough per recording. MP4 is left out because its compression is
      // lossy and an exact comparison would fail.
      if (i != 2 || c.format == RecordingFormat::Mp4) continue;
      const shelfsim::Frame truth = simulation_->frame(2);
      if (c.format == RecordingFormat::Png) {
        cv::Mat bgr;
        cv::cvtColor(bgraImage(*frame), bgr, cv::COLOR_BGRA2BGR);
        // NORM_INF is the largest difference of any single byte, so 0.0 means an identical
        // picture. The alpha channel was dropped first because the rendering has none.
        EXPECT_EQ(cv::norm(bgr, simulation_->render(truth), cv::NORM_INF), 0.0);
      } else {
        // NV12 has a full-size brightness plane followed by a half-height plane of interleaved
        // colour, hence 3/2 of the rows: 180 + 90 = 270 rows of 320 bytes, 86400 in all. packNv12
        // joins the two planes in that layout so they can be compared with the simulator's bytes.
        cv::Mat packed(c.height * 3 / 2, c.width, CV_8UC1);
        ASSERT_TRUE(packNv12(*frame, {packed.data, packed.total()}));
        EXPECT_EQ(cv::norm(packed, simulation_->renderNv12(truth), cv::NORM_INF), 0.0);
      }
    }
    // An empty result from next means either the end or a failure; only error() tells them apart,
    // so both are checked.
    EXPECT_FALSE(reader->next());
    EXPECT_FALSE(reader->error());
  }
}

// A shelf in depth adds layers and per-frame planes to truth.json; the reader still finds the frames.
TEST_F(RecordingReaderTest, ReadsARecordingOfAShelfInDepth) {
  shelfsim::SimulationSpec spec;
  spec.scene = {4000, 2400, 0.3, shelfsim::kShelfDepth, 3};
  spec.camera = {90, 160, 30.0, 0.0};
  spec.distance_mm = 1200;
  spec.path = shelfsim::PathKind::Robot;
  spec.frames = 3;
  // A folder of its own beside "written", so the shared recordings stay as they are.
  const fs::path folder = temp_->path() / "depth";
  shelfsim::writeRecording(shelfsim::Simulation(spec), folder, RecordingFormat::Png);
  const auto reader = opened(folder);
  EXPECT_EQ(reader->frameCount(), 3u);
  int frames = 0;
  while (reader->next()) ++frames;
  // The count alone would not show why reading stopped, so the missing error is checked as well.
  EXPECT_EQ(frames, 3);
  EXPECT_FALSE(reader->error());
}

// The text of the error reading every frame of `folder` gives, or "" when it reads.
std::string refusal(const fs::path& folder) {
  // Faults can surface when the recording is opened or while its frames are read, so both routes
  // are followed and the caller need not know which check found the fault.
  auto result = RecordingReader::open(folder);
  if (auto* error = std::get_if<Error>(&result)) return error->localizedDescription;
  auto& reader = *std::get<std::unique_ptr<RecordingReader>>(result);
  // The frames are thrown away; reading through to the end is what makes the later faults appear.
  while (reader.next()) {
  }
  return reader.error() ? reader.error()->localizedDescription : "";
}

TEST_F(RecordingReaderTest, RefusesBrokenAndHostileRecordingsNamingTheFileAndThePlace) {
  using Spoil = std::function<void(const fs::path&)>;
  // Makes a spoiler that edits truth.json as parsed JSON, so the rest of the file stays valid and
  // the one change is the only thing to refuse. The change is captured by value because the
  // spoiler runs long after this call has returned.
  const auto truth = [](std::function<void(json&)> change) -> Spoil {
    return [change](const fs::path& folder) {
      json j = json::parse(test::readText(folder / "truth.json"));
      change(j);
      test::writeText(folder / "truth.json", j.dump());
    };
  };
  // Moves all times by the same amount, which keeps their order, so only their distance from zero
  // can be at fault. The limit is 1e9 s: a shift of 9.99e8 still reads, while 9.3e9 s would be
  // 9.3e18 ns, more than the 9.22e18 a signed 64-bit count can hold.
  const auto everyTime = [&](double shift) {
    return truth([shift](json& j) {
      for (json& frame : j["frames"]) frame["t_s"] = frame["t_s"].get<double>() + shift;
    });
  };
  // Replaces the third frame with a valid, evenly grey PNG of the given size, so only the size can
  // be refused. cv::Mat takes rows first, hence height before width.
  const auto picture = [](int width, int height) -> Spoil {
    return [width, height](const fs::path& folder) {
      cv::imwrite((folder / "frames/000002.png").string(), cv::Mat(height, width, CV_8UC3, cv::Scalar::all(9)));
    };
  };
  // Each case spoils one thing in a fresh copy and says which text and which file the error must
  // name. The numbers are picked to slip past careless checks: 4294967656 is 2^32 + 360, so it
  // would look like a plausible width of 360 once cut to 32 bits. A new case needs a format whose
  // files its spoiler touches.
  const struct {
    const char* what;
    RecordingFormat format;
    Spoil spoil;
    std::string reason;  // part of the error text; empty: read
    std::string file;    // the file the text names
  } cases[] = {
      {"as written", RecordingFormat::Nv12, [](const fs::path&) {}, "", ""},
      {"times far from zero, within the clocks", RecordingFormat::Nv12, everyTime(9.99e8), "", ""},
      {"no truth.json", RecordingFormat::Nv12, [](const fs::path& f) { fs::remove(f / "truth.json"); }, "cannot read",
       "truth.json"},
      {"not JSON", RecordingFormat::Nv12, [](const fs::path& f) { test::writeText(f / "truth.json", "{\"format\": "); },
       "parse error", "truth.json"},
      {"another version", RecordingFormat::Nv12, truth([](json& j) { j["version"] = 2; }),
       "no shelfsim recording of version 1", "truth.json"},
      {"a width beyond any int", RecordingFormat::Nv12, truth([](json& j) { j["camera"]["width"] = 1e30; }),
       "camera width 1e+30 is no even whole number from 2 to 7680", "truth.json"},
      {"a width that wraps an int to 360", RecordingFormat::Nv12,
       truth([](json& j) { j["camera"]["width"] = 4294967656LL; }), "camera width 4294967656 is no even whole number",
       "truth.json"},
      {"a fractional width", RecordingFormat::Nv12, truth([](json& j) { j["camera"]["width"] = 180.5; }),
       "no even whole number", "truth.json"},
      {"an odd height", RecordingFormat::Nv12, truth([](json& j) { j["camera"]["height"] = 321; }),
       "camera height 321 is no even whole number", "truth.json"},
      {"an NV12 width of 1e10", RecordingFormat::Nv12, truth([](json& j) { j["nv12"]["width"] = 1e10; }),
       "nv12 width 10000000000.0 is no even whole number", "truth.json"},
      {"NV12 frames of 2e9 x 2e9", RecordingFormat::Nv12, truth([](json& j) {
         // Both sizes are changed together so that they still match when turned, which leaves the
         // range check to refuse them. Each side fits a 32-bit int, whose largest value is
         // 2147483647, but their product does not.
         j["camera"] = {{"width", 2000000000}, {"height", 2000000000}, {"fps", 30}};
         j["nv12"] = {{"width", 2000000000}, {"height", 2000000000}};
       }),
       "camera width 2000000000 is no even whole number from 2 to 7680", "truth.json"},
      {"an NV12 size other than the camera's turned", RecordingFormat::Nv12,
       truth([](json& j) { j["nv12"]["width"] = 360; }), "the nv12 size is not the camera's turned", "truth.json"},
      {"no frame rate", RecordingFormat::Nv12, truth([](json& j) { j["camera"]["fps"] = 0; }),
       "camera fps 0 is no positive number", "truth.json"},
      {"an unknown format", RecordingFormat::Nv12, truth([](json& j) { j["frames_format"] = "tiff"; }),
       "unknown frames_format \"tiff\"", "truth.json"},
      {"no frames", RecordingFormat::Nv12, truth([](json& j) { j["frames"] = json::array(); }), "lists no frames",
       "truth.json"},
      {"frames as an object", RecordingFormat::Nv12, truth([](json& j) {
         // Each entry stays intact and only the container changes. Iterating a JSON object visits
         // its values just as an array's, so the reader has to check the type itself.
         json byName = json::object();
         for (const json& frame : j["frames"]) byName[std::to_string(frame["index"].get<int>())] = frame;
         j["frames"] = byName;
       }),
       "lists no frames", "truth.json"},
      {"an index out of place", RecordingFormat::Nv12, truth([](json& j) { j["frames"][1]["index"] = 4; }),
       "frames[1] has index 4", "truth.json"},
      {"a time that goes back", RecordingFormat::Nv12, truth([](json& j) { j["frames"][2]["t_s"] = 0.0; }),
       "frames[2].t_s 0.0 does not follow the time before", "truth.json"},
      {"a time that stays", RecordingFormat::Nv12, truth([](json& j) { j["frames"][2]["t_s"] = j["frames"][1]["t_s"]; }),
       "frames[2].t_s", "truth.json"},
      {"a time that is no number", RecordingFormat::Nv12, truth([](json& j) { j["frames"][1]["t_s"] = "NaN"; }),
       "frames[1].t_s \"NaN\" is no time within 1000000000 s of zero", "truth.json"},
      {"a time of 1e300", RecordingFormat::Nv12, truth([](json& j) { j["frames"][5]["t_s"] = 1e300; }),
       "frames[5].t_s 1e+300 is no time", "truth.json"},
      {"a time beyond the clocks' nanoseconds", RecordingFormat::Nv12, everyTime(9.3e9), "frames[0].t_s", "truth.json"},
      {"a time before the clocks' nanoseconds", RecordingFormat::Nv12, everyTime(-9.3e9), "frames[0].t_s",
       "truth.json"},
      {"a file outside the folder", RecordingFormat::Nv12,
       truth([](json& j) { j["frames"][1]["file"] = "../../secret"; }),
       "frames[1].file \"../../secret\" is not \"frames/000001.nv12\"", "truth.json"},
      {"an NV12 file one byte too long", RecordingFormat::Nv12,
       [](const fs::path& f) { std::ofstream(f / "frames/000002.nv12", std::ios::binary | std::ios::app) << 'x'; },
       "holds 86401 bytes, not the 86400 of a 320 x 180 NV12 frame", "frames/000002.nv12"},
      {"an NV12 file cut short", RecordingFormat::Nv12,
       [](const fs::path& f) { fs::resize_file(f / "frames/000003.nv12", 100); }, "holds 100 bytes",
       "frames/000003.nv12"},
      {"a picture of another size", RecordingFormat::Png, picture(90, 160), "is 90 x 160, not the camera's 180 x 320",
       "frames/000002.png"},
      {"a picture replaced by another of the camera's size", RecordingFormat::Png, picture(180, 320), "", ""},
      {"a picture that is no PNG", RecordingFormat::Png,
       [](const fs::path& f) { test::writeText(f / "frames/000004.png", "GIF89a"); }, "as a PNG picture",
       "frames/000004.png"},
      {"a video with more frames than listed", RecordingFormat::Mp4,
       truth([](json& j) { j["frames"].erase(j["frames"].size() - 1); }), "holds more frames than listed", "video.mp4"},
      {"a video with fewer frames than listed", RecordingFormat::Mp4, truth([](json& j) {
         // The added entry copies the last one and gets the next index and a later time, so the
         // list itself is in order and the fault shows only when the video runs out after its six
         // frames.
         json extra = j["frames"].back();
         extra["index"] = 6;
         extra["t_s"] = 1.0;
         j["frames"].push_back(extra);
       }),
       "ends before frame 6", "video.mp4"},
      {"a video other than the writer's", RecordingFormat::Mp4, truth([](json& j) { j["video"] = "/dev/zero"; }),
       "the video is not \"video.mp4\"", "truth.json"},
  };
  int n = 0;
  for (const auto& c : cases) {
    // The counter gives each case its own folder, so no damage carries over into the next one.
    const fs::path folder = temp_->path() / ("broken" + std::to_string(n++));
    fs::copy(written(c.format), folder, fs::copy_options::recursive);
    c.spoil(folder);
    const std::string error = refusal(folder);
    // An empty reason marks a recording that must still read. The first case shows that copying
    // alone breaks nothing, without which the refusals would prove little. The continue is needed
    // because the checks below expect an error text.
    if (c.reason.empty()) {
      EXPECT_EQ(error, "") << c.what;
      continue;
    }
    EXPECT_NE(error.find(c.reason), std::string::npos) << c.what << ": \"" << error << "\"";
    // The whole path is looked for, so the error must point into this case's copy and not just
    // give a file name.
    EXPECT_NE(error.find((folder / c.file).string()), std::string::npos) << c.what << " names the file: " << error;
  }
}

// A PNG whose header claims more pixels than any camera has is refused from its header, before
// anything is decoded or allocated for it.
TEST_F(RecordingReaderTest, APictureClaimingAHugeSizeIsRefusedFromItsHeader) {
  const fs::path folder = temp_->path() / "huge";
  fs::copy(written(RecordingFormat::Png), folder, fs::copy_options::recursive);
  std::string png = test::readText(folder / "frames/000001.png");
  // The size fields end at byte 24, so a shorter file would have nothing to overwrite there.
  ASSERT_GT(png.size(), 24u);
  // A PNG starts with an 8-byte signature, then the header chunk's length and type of 4 bytes
  // each, so width is at 16 and height at 20, both big-endian. The explicit length 4 is needed
  // because the text holds zero bytes and would otherwise end after the first character.
  for (const int at : {16, 20}) png.replace(at, 4, std::string("\x40\x00\x00\x00", 4));  // 2^30 x 2^30
  test::writeText(folder / "frames/000001.png", png);
  const std::string error = refusal(folder);
  // The chunk's checksum was left alone and no longer matches, yet the error must be about the
  // size, which shows that the size is judged before the picture is decoded.
  EXPECT_NE(error.find("is 1073741824 x 1073741824, not the camera's 180 x 320"), std::string::npos) << error;
}

}  // namespace
}  // namespace platform
