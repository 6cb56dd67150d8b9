// video_replay: plays a shelfsim recording folder into the video engine as the video screen
// drives it, and leaves the task folder with a transcript of codes and shots.
#include <charconv>
#include <cstdio>
#include <filesystem>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/format.h>
#include <opencv2/imgproc.hpp>

#include "video/cpp/src/TrackingStatus.h"
#include "platform/devices/ReplayMotionSource.h"
#include "platform/media/PixelConversion.h"
#include "platform/media/RecordingReader.h"
#include "shelfsim/nv12.h"
#include "video_replay/replayer.h"

namespace {

namespace fs = std::filesystem;

constexpr const char* kUsage =
    "usage: video_replay --recording DIR --out DIR [options]\n"
    "  --recording DIR   shelfsim recording folder with PNG or NV12 frames (required)\n"
    "  --out DIR         task folder for the shots, info.json, preview.jpg, the log and\n"
    "                    transcript.csv (required)\n"
    "  --grid            grid mode with the attitude matrix (default: free mode with gravity)\n"
    "  --track-every N   analyse every N-th camera frame (default 3)\n"
    "  --working WxH     working size (default 180x320)\n"
    "  --pano WxH        panorama size (default 2000x2000)\n";

struct Options {
  fs::path recording;
  fs::path out;
  bool grid = false;
  int trackEvery = 3;
  int workingWidth = 180;
  int workingHeight = 320;
  int panoWidth = 2000;
  int panoHeight = 2000;
};

class UsageError : public std::runtime_error {
 public:
  using std::runtime_error::runtime_error;
};

int positiveInt(std::string_view flag, std::string_view text) {
  int value = 0;
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size() || value <= 0)
    throw UsageError(fmt::format("{}: '{}' is not a positive whole number", flag, text));
  return value;
}

void parseSize(std::string_view flag, std::string_view text, int& width, int& height) {
  const std::size_t x = text.find('x');
  if (x == std::string_view::npos) throw UsageError(fmt::format("{}: '{}' is not WxH", flag, text));
  width = positiveInt(flag, text.substr(0, x));
  height = positiveInt(flag, text.substr(x + 1));
}

Options parseOptions(int argc, char** argv) {
  Options options;
  for (int i = 1; i < argc; ++i) {
    const std::string_view flag = argv[i];
    if (flag == "--grid") {
      options.grid = true;
      continue;
    }
    if (i + 1 >= argc) throw UsageError(fmt::format("{} needs a value", flag));
    const std::string_view value = argv[++i];
    if (flag == "--recording") options.recording = value;
    else if (flag == "--out") options.out = value;
    else if (flag == "--track-every") options.trackEvery = positiveInt(flag, value);
    else if (flag == "--working") parseSize(flag, value, options.workingWidth, options.workingHeight);
    else if (flag == "--pano") parseSize(flag, value, options.panoWidth, options.panoHeight);
    else throw UsageError(fmt::format("unknown flag {}", flag));
  }
  if (options.recording.empty() || options.out.empty()) throw UsageError("--recording and --out are required");
  return options;
}

// One line per tracked frame and per stitch: kind,frame,t_s,code,tracked,held,hold,detail.
std::string transcript(const video_replay::Replayer& replay, Marvane& engine) {
  using Index = Retail::TrackingStatusIndex;
  std::string out = "kind,frame,t_s,code,tracked,held,hold,detail\n";
  std::size_t nextShot = 0;
  const auto& shots = replay.shots();
  for (const video_replay::TrackedFrame& f : replay.frames()) {
    const bool tracked = !f.status.empty() && f.status[Index::tracked] == 1;
    const bool held = tracked && f.status[Index::shotReady] == 1;
    const double hold = tracked ? f.status[Index::holdProgress] : -1.0;
    out += fmt::format("track,{},{:.3f},{},{},{},{:.2f},{}\n", f.frame, f.t_s, f.code, int(tracked), int(held),
                       hold, engine.errorMessage(f.code, false));
    for (; nextShot < shots.size() && shots[nextShot].frame == f.frame; ++nextShot) {
      const video_replay::StitchedShot& s = shots[nextShot];
      out += fmt::format("stitch,{},{:.3f},{},,,,{}\n", s.frame, f.t_s, s.code,
                         s.code == 0 ? s.path : engine.errorMessage(s.code, false));
    }
  }
  return out;
}

// The frame as the video screen hands it to the engine: the landscape NV12 buffer, rows packed.
cv::Mat engineFrame(const platform::SampleBuffer& frame) {
  if (frame.pixelFormat == platform::PixelFormat::bgra) {
    cv::Mat bgr;
    cv::cvtColor(platform::bgraImage(frame), bgr, cv::COLOR_BGRA2BGR);
    return shelfsim::nv12FromBgr(bgr);
  }
  cv::Mat nv12(frame.height * 3 / 2, frame.width, CV_8UC1);
  platform::packNv12(frame, {nv12.data, nv12.total()});
  return nv12;
}

int run(const Options& options) {
  auto opened = platform::RecordingReader::open(options.recording, platform::PixelFormat::nv12);
  if (auto* error = std::get_if<platform::Error>(&opened)) throw std::runtime_error(error->localizedDescription);
  platform::RecordingReader& recording = *std::get<std::unique_ptr<platform::RecordingReader>>(opened);
  if (recording.framesFormat() == "mp4") {
    fmt::print(stderr, "video_replay: '{}' holds a video; replay reads frame files: record with --format png or nv12\n",
               options.recording.string());
    return 1;
  }
  // NV12 frames are stored as the sensor sees them, the upright frame turned.
  const bool turned = recording.framesFormat() == "nv12";
  const int cameraWidth = turned ? recording.height() : recording.width();
  const int cameraHeight = turned ? recording.width() : recording.height();
  std::vector<video_replay::SensorSample> samples;
  for (const platform::DeviceMotion& m : platform::readMotionCsv(options.recording / "motion.csv")) {
    const platform::RotationMatrix& r = m.attitude.rotationMatrix;
    const cv::Matx33d attitude(r.m11, r.m12, r.m13, r.m21, r.m22, r.m23, r.m31, r.m32, r.m33);
    samples.push_back(video_replay::sensorSample(m.timestamp, {m.gravity.x, m.gravity.y, m.gravity.z}, attitude,
                                                 options.grid));
  }

  video_replay::Replayer replay(std::move(samples), {options.trackEvery, options.panoWidth, options.panoHeight});
  Marvane& engine = replay.engine();
  const int init = engine.init("", "", "", options.grid, !options.grid, options.panoWidth, options.panoHeight,
                               cameraWidth, cameraHeight, options.workingWidth, options.workingHeight);
  if (init != 0) {
    fmt::print(stderr, "video_replay: init failed: {} {}\n", init, engine.errorMessage(init, false));
    return 1;
  }
  const int start = engine.start(options.out.string(), !options.grid);
  if (start != 0) {
    fmt::print(stderr, "video_replay: start failed: {} {}\n", start, engine.errorMessage(start, false));
    return 1;
  }
  for (int index = 0;; ++index) {
    const std::optional<platform::SampleBuffer> frame = recording.next();
    if (!frame) break;
    const platform::MediaTime time = frame->presentationTimeStamp;
    replay.feed(index, static_cast<double>(time.value) / time.timescale, [&] { return engineFrame(*frame); });
  }
  if (recording.error()) throw std::runtime_error(recording.error()->localizedDescription);
  engine.stop();

  const fs::path file = options.out / "transcript.csv";
  const std::string text = transcript(replay, engine);
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out || std::fwrite(text.data(), 1, text.size(), out) != text.size() || std::fclose(out) != 0) {
    fmt::print(stderr, "video_replay: cannot write '{}'\n", file.string());
    return 1;
  }
  int stitched = 0;
  for (const video_replay::StitchedShot& s : replay.shots()) stitched += s.code == 0;
  fmt::print("video_replay: {} frames tracked, {} shots stitched into {}\n", replay.frames().size(), stitched,
             options.out.string());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    return run(parseOptions(argc, argv));
  } catch (const UsageError& e) {
    fmt::print(stderr, "video_replay: {}\n{}", e.what(), kUsage);
    return 2;
  } catch (const std::exception& e) {
    fmt::print(stderr, "video_replay: {}\n", e.what());
    return 1;
  }
}
