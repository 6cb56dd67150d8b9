/*
 * Writes a simulation to a folder: its frames as PNG or NV12 files or as one MP4, then its motion
 * samples as CSV, then a JSON description of the scene, the camera and each frame's geometry.
 * writeRecording fixes that order, while motionCsv and truthJson only build text and leave the
 * disk to writeFile. The format names and frame file names defined here are also what the reader
 * checks a recording against, so both sides must change together. Failed file operations are
 * raised as Error with the path in the message.
 */
#include "shelfsim/recording.h"

#include <array>
#include <charconv>
#include <fstream>
#include <mutex>
#include <system_error>

#include <nlohmann/json.hpp>
#include <opencv2/core/utility.hpp>
#include <opencv2/imgcodecs.hpp>

#include "shelfsim/error.h"
#include "shelfsim/mp4_writer.h"

namespace shelfsim {
namespace {

namespace fs = std::filesystem;

// One table serves both directions, so a name written as frames_format is one that
// parseRecordingFormat accepts. A new format needs its row here, or its name comes out empty.
constexpr std::array<std::pair<RecordingFormat, std::string_view>, 3> kFormatNames{{
    {RecordingFormat::Png, "png"},
    {RecordingFormat::Nv12, "nv12"},
    {RecordingFormat::Mp4, "mp4"},
}};

// Relative to the recording's folder. The reader spells these same names as literals and refuses
// others, so renaming one here alone makes new recordings unreadable.
constexpr const char* kMotionFile = "motion.csv";
constexpr const char* kTruthFile = "truth.json";
constexpr const char* kVideoFile = "video.mp4";

// Zero without a sign, so "-0" never shows up in a text.
double tidy(double v) { return v == 0.0 ? 0.0 : v; }

// Shortest text that reads back to the same double, independent of the locale.
void appendNumber(std::string& out, double v) {
  // The longest shortest form of a double has 24 characters, such as -2.2250738585072014e-308, so
  // the buffer cannot run out and the error code needs no check.
  std::array<char, 32> buffer;
  const auto result = std::to_chars(buffer.data(), buffer.data() + buffer.size(), tidy(v));
  out.append(buffer.data(), result.ptr);
}

// The share of a mask's pixels that are set.
double share(const cv::Mat& mask) { return double(cv::countNonZero(mask)) / double(mask.total()); }

nlohmann::ordered_json poseJson(const Pose& p) {
  return {{"x_mm", tidy(p.x_mm)}, {"y_mm", tidy(p.y_mm)}, {"distance_mm", tidy(p.distance_mm)},
          {"yaw", tidy(p.yaw)},   {"pitch", tidy(p.pitch)}, {"roll", tidy(p.roll)}};
}

// There is no default case, so a compiler can warn when a new kind has no name. The empty text
// after the switch is for values outside the enumeration.
std::string_view layerKindName(LayerKind kind) {
  switch (kind) {
    case LayerKind::Wall: return "wall";
    case LayerKind::Product: return "product";
    case LayerKind::Front: return "front";
  }
  return "";
}

// What the third column of frame_from_scene gains per millimetre of depth: the plane d mm
// behind the front plane maps through frame_from_scene + d * [0 0 step] (then normalised).
cv::Vec3d depthStep(const CameraSpec& camera, const Pose& pose) {
  // A scene point (X, Y, d) lands at K * (r * (X, Y, d) + t), so depth only adds d * K * (third
  // column of r) to the homography's last column. Dividing by t[2], the camera-space depth of the
  // scene's origin, matches a homography scaled to 1 in its last element; t[2] must not be zero.
  // With r the identity and a distance of 1000 mm the step is (cx, cy, 1) / 1000: at d = 1000 the
  // last element grows from 1 to 2 and everything appears half as large.
  const cv::Matx33d r = cameraFromScene(pose);
  const cv::Vec3d t = -(r * cv::Vec3d(pose.x_mm, pose.y_mm, -pose.distance_mm));
  return cameraMatrix(camera) * cv::Vec3d(r(0, 2), r(1, 2), r(2, 2)) * (1.0 / t[2]);
}

// Nine numbers in one flat array, row by row, as Matx stores them.
nlohmann::ordered_json matrixJson(const cv::Matx33d& m) {
  nlohmann::ordered_json rows = nlohmann::ordered_json::array();
  for (int i = 0; i < 9; ++i) rows.push_back(tidy(m.val[i]));
  return rows;
}

// Binary mode keeps every byte as given. The stream is closed before the test, so a failure while
// flushing the last bytes is noticed as well as a failed open or write.
void writeFile(const fs::path& file, const char* data, std::size_t size) {
  std::ofstream out(file, std::ios::binary);
  out.write(data, std::streamsize(size));
  out.close();
  if (!out) throw Error("cannot write '" + file.string() + "'");
}

// A fresh folder or an empty one: a recording never overwrites anything.
void prepareFolder(const fs::path& folder) {
  // When the state of the path cannot be read, exists returns false and create_directories below
  // reports the reason. An existing empty folder passes through that call without an error.
  std::error_code ec;
  if (fs::exists(folder, ec)) {
    if (!fs::is_directory(folder, ec))
      throw Error("'" + folder.string() + "' exists and is not a folder");
    if (!fs::is_empty(folder, ec))
      throw Error("'" + folder.string() + "' is not empty; choose a new folder");
  }
  fs::create_directories(folder, ec);
  if (ec) throw Error("cannot create '" + folder.string() + "': " + ec.message());
}

// Counts written frames for a FrameProgress, from any number of threads.
class ProgressCounter {
 public:
  // Keeps a reference to the callback, which must outlive the counter.
  ProgressCounter(const FrameProgress& progress, int frames) : progress_(progress), frames_(frames) {}
  void frameWritten() {
    if (!progress_) return;
    // The callback runs under the lock: calls never overlap and the counts arrive as 1, 2, 3 and
    // so on, but a slow callback holds up the other threads.
    const std::lock_guard lock(mutex_);
    progress_(++written_, frames_);
  }

 private:
  const FrameProgress& progress_;
  const int frames_;
  std::mutex mutex_;
  int written_ = 0;
};

void writeFrames(const Simulation& simulation, const fs::path& folder, RecordingFormat format,
                 const FrameProgress& progress) {
  ProgressCounter counter(progress, simulation.frameCount());
  if (format == RecordingFormat::Mp4) {
    const CameraSpec& camera = simulation.camera();
    Mp4Writer video(folder / kVideoFile, {camera.width, camera.height}, camera.fps);
    // All frames go into one stream in order, so this branch stays on one thread and the first
    // exception ends it.
    for (int i = 0; i < simulation.frameCount(); ++i) {
      video.write(simulation.render(simulation.frame(i)));
      counter.frameWritten();
    }
    video.finish();
    return;
  }
  std::error_code ec;
  fs::create_directories(folder / "frames", ec);
  if (ec) throw Error("cannot create '" + (folder / "frames").string() + "': " + ec.message());
  // Frames are independent files: render and encode them in parallel, each failure kept in
  // its frame's own slot and reported after the loop.
  std::vector<std::string> failures(simulation.frameCount());
  // Each index belongs to one range, so threads write different slots of failures and need no lock
  // there. Simulation's frame and render methods are called from several threads at once and must
  // allow that.
  cv::parallel_for_(cv::Range(0, simulation.frameCount()), [&](const cv::Range& range) {
    for (int i = range.start; i < range.end; ++i) {
      const fs::path file = folder / frameFileName(format, i);
      try {
        const Frame frame = simulation.frame(i);
        if (format == RecordingFormat::Png) {
          if (!cv::imwrite(file.string(), simulation.render(frame)))
            throw Error("cannot write '" + file.string() + "'");
        } else {
          // The bytes go out in one block, so the image must be contiguous with one byte per
          // element. An upright 1080 x 1920 frame gives 1920 * 1620 = 3110400 bytes, the exact
          // size readFrame expects.
          const cv::Mat nv12 = simulation.renderNv12(frame);
          writeFile(file, reinterpret_cast<const char*>(nv12.data), nv12.total());
        }
        // Reached only after the file is written, so a failed frame is not counted. An exception
        // from the callback is recorded as this frame's failure.
        counter.frameWritten();
      } catch (const std::exception& e) {
        failures[i] = e.what();
      }
    }
  });
  // The failure with the lowest index is thrown, whichever thread failed first; the remaining
  // frames have been attempted by then.
  for (const std::string& failure : failures)
    if (!failure.empty()) throw Error(failure);
}

}  // namespace

std::string_view recordingFormatName(RecordingFormat format) {
  for (const auto& [f, name] : kFormatNames)
    if (f == format) return name;
  return "";
}

// The match is exact, including case. An unknown name gives no value and leaves the error to the
// caller.
std::optional<RecordingFormat> parseRecordingFormat(std::string_view name) {
  for (const auto& [f, n] : kFormatNames)
    if (n == name) return f;
  return std::nullopt;
}

// Pads the index to six digits: PNG frame 42 is "frames/000042.png". A longer number such as
// 1234567 gets no zeros and is not cut. MP4 has no file per frame, hence the empty name.
std::string frameFileName(RecordingFormat format, int index) {
  if (format == RecordingFormat::Mp4) return {};
  std::array<char, 16> digits{};
  const auto end = std::to_chars(digits.data(), digits.data() + digits.size(), index).ptr;
  const std::string number(digits.data(), end);
  return "frames/" + std::string(6 - std::min<std::size_t>(6, number.size()), '0') + number +
         (format == RecordingFormat::Png ? ".png" : ".nv12");
}

// Each row has 1 + 9 + 9 + 3 = 22 values in the header's order. readMotion takes them by position
// and skips the header, so a changed order would go unnoticed there.
std::string motionCsv(const std::vector<MotionSample>& samples) {
  std::string out =
      "t_s,gravity_x,gravity_y,gravity_z,"
      "user_acceleration_x,user_acceleration_y,user_acceleration_z,"
      "rotation_rate_x,rotation_rate_y,rotation_rate_z,"
      "m11,m12,m13,m21,m22,m23,m31,m32,m33,yaw,pitch,roll\n";
  for (const MotionSample& s : samples) {
    appendNumber(out, s.t_s);
    // Every column after the time puts its comma in front, so no row ends in one; the reader would
    // take a trailing comma for an empty, invalid field.
    for (const cv::Vec3d* v : {&s.gravity_g, &s.user_acceleration_g, &s.rotation_rate})
      for (int i = 0; i < 3; ++i) out += ',', appendNumber(out, (*v)[i]);
    for (double m : s.attitude.val) out += ',', appendNumber(out, m);
    for (double a : {s.yaw, s.pitch, s.roll}) out += ',', appendNumber(out, a);
    out += '\n';
  }
  return out;
}

std::string truthJson(const Simulation& simulation, RecordingFormat format) {
  const Scene& scene = simulation.scene();
  const CameraSpec& camera = simulation.camera();
  const cv::Matx33d k = cameraMatrix(camera);
  const int last = simulation.frameCount() - 1;

  nlohmann::ordered_json j;
  j["format"] = "shelfsim-recording";
  j["version"] = 1;
  j["seed"] = simulation.seed();
  j["scene"] = {{"kind", scene.kind()},
                {"source", scene.source()},
                {"width_mm", scene.widthMm()},
                {"height_mm", scene.heightMm()},
                {"pixels_per_mm", scene.pixelsPerMm()}};
  // Optional parts are left out when they do not apply, so a consumer must test for the key.
  if (!scene.blankBand().empty())
    j["scene"]["blank_band"] = {{"x_mm", scene.blankBand().x_mm},
                                {"width_mm", scene.blankBand().width_mm}};
  if (scene.facings() > 1) j["scene"]["facings"] = scene.facings();
  if (scene.hasDepth()) {
    const DepthSpec& d = scene.depth();
    j["scene"]["depth"] = {{"nearest_mm", d.nearest_mm}, {"farthest_mm", d.farthest_mm},
                           {"wall_mm", d.wall_mm}};
    // Entries keep the order of scene.layers(), so a place in this array is the layer id used by
    // layerTexture and layerMap.
    nlohmann::ordered_json layers = nlohmann::ordered_json::array();
    for (const Layer& layer : scene.layers()) {
      nlohmann::ordered_json entry = {
          {"kind", layerKindName(layer.kind)},
          {"depth_mm", tidy(layer.depth_mm)},
          {"rect_mm", {tidy(layer.rect_mm.x), tidy(layer.rect_mm.y), layer.rect_mm.width,
                       layer.rect_mm.height}}};
      if (layer.kind == LayerKind::Product) {
        entry["product"] = layer.product;
        entry["facing"] = layer.facing;
      }
      layers.push_back(std::move(entry));
    }
    j["scene"]["layers"] = std::move(layers);
  }
  j["camera"] = {{"width", camera.width}, {"height", camera.height}, {"fps", camera.fps},
                 {"focal_px", k(0, 0)},   {"cx", k(0, 2)},           {"cy", k(1, 2)}};
  j["path"] = {{"kind", simulation.path().name()}, {"duration_s", simulation.path().duration()}};
  const Occluder* occluder = simulation.occluder();
  if (occluder)
    j["occluder"] = {{"depth_mm", occluder->depth_mm},   {"width_mm", occluder->width_mm},
                     {"height_mm", occluder->height_mm}, {"top_mm", occluder->top_mm},
                     {"x_from_mm", occluder->x_from_mm}, {"x_to_mm", occluder->x_to_mm},
                     {"from_s", occluder->crossing.from_s}, {"to_s", occluder->crossing.to_s}};
  j["frames_format"] = recordingFormatName(format);
  if (format == RecordingFormat::Mp4) j["video"] = kVideoFile;
  // Width and height are swapped on purpose: the NV12 buffer is the upright frame turned to
  // landscape.
  if (format == RecordingFormat::Nv12)
    j["nv12"] = {{"width", camera.height}, {"height", camera.width}};
  j["motion"] = {{"file", kMotionFile},
                 {"rate_hz", simulation.motionRateHz()},
                 {"samples", simulation.motionSampleCount()}};
  nlohmann::ordered_json frames = nlohmann::ordered_json::array();
  for (int i = 0; i <= last; ++i) {
    const Frame f = simulation.frame(i);
    nlohmann::ordered_json entry = {{"index", f.index}, {"t_s", f.t_s}};
    if (format != RecordingFormat::Mp4) entry["file"] = frameFileName(format, i);
    entry["pose"] = poseJson(f.pose);
    entry["frame_from_scene"] = matrixJson(f.frame_from_scene);
    if (scene.hasDepth()) {
      // The step depends on the pose, so it is worked out for each frame. With it a consumer can
      // place any layer from frame_from_scene and the layer's depth_mm.
      const cv::Vec3d step = depthStep(camera, f.pose);
      entry["depth_step"] = {tidy(step[0]), tidy(step[1]), tidy(step[2])};
    }
    // Both shares run from 0 to 1 over the whole frame. Each needs a full mask per frame, so this
    // loop costs far more than writing text.
    if (!scene.blankBand().empty()) entry["blank_share"] = share(simulation.blankMask(f));
    if (occluder) entry["occluded_share"] = share(simulation.occluderMask(f));
    frames.push_back(std::move(entry));
  }
  j["frames"] = std::move(frames);
  return j.dump(2) + "\n";
}

// A failure part way leaves what was written in place but no truth file. Trying again in that
// folder is refused as soon as it holds anything, so the caller must empty it or choose another.
void writeRecording(const Simulation& simulation, const fs::path& folder, RecordingFormat format,
                    const FrameProgress& progress) {
  prepareFolder(folder);
  writeFrames(simulation, folder, format, progress);
  const std::string csv = motionCsv(simulation.motion());
  writeFile(folder / kMotionFile, csv.data(), csv.size());
  // The truth goes last: its presence says the recording is complete.
  const std::string json = truthJson(simulation, format);
  writeFile(folder / kTruthFile, json.data(), json.size());
}

}  // namespace shelfsim
