// shelfsim: writes a simulated shelf recording (frames, motion.csv, truth.json) to a folder.
#include <charconv>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

extern "C" {
#include <libavutil/log.h>
}

#include "shelfsim/error.h"
#include "shelfsim/recording.h"
#include "shelfsim/simulation.h"

namespace {

using shelfsim::Error;

constexpr const char* kUsage =
    "usage: shelfsim --out DIR [options]\n"
    "  --out DIR            new or empty folder for the recording (required)\n"
    "  --seed N             scene and hand-shake seed (default 7)\n"
    "  --frames N           number of frames (default 90)\n"
    "  --format F           png | nv12 | mp4 (default png)\n"
    "  --width N            upright frame width in pixels, even (default 720)\n"
    "  --height N           upright frame height in pixels, even (default 1280)\n"
    "  --fps X              frames per second (default 30)\n"
    "  --focal X            focal length in pixels (default sqrt(width * height))\n"
    "  --path KIND          pan-right | pan-left | pan-down | pan-up | stop-and-go | turn |\n"
    "                       zoom | still | step-right | back-and-forth | robot | walk\n"
    "                       (default pan-right)\n"
    "  --depth N,F[,W]      facings stand N to F mm behind the shelf edges, the wall at W\n"
    "                       (default F + 50); changes the defaults below to a 4000 x 2400 mm\n"
    "                       shelf at 1 texel per mm seen from 1200 mm\n"
    "  --facings N          each product printed 1 to N times side by side (default 1)\n"
    "  --distance MM        camera distance from the shelf edges (default: framed by the path)\n"
    "  --scene-mm W,H       size of the generated shelf (default 3000,1600)\n"
    "  --texels-per-mm X    its texture resolution (default 2)\n"
    "  --blank-band X,W     a plain stretch without texture from X mm, W mm wide (generated shelf)\n"
    "  --passer-by FROM,TO  a passer-by crosses the view from FROM to TO seconds\n"
    "  --scene-photo FILE   use a photo as the scene instead of a generated shelf\n"
    "  --photo-width-mm X   physical width of that photo (default 3000)\n"
    "  --progress           print \"shelfsim: frame N of M\" on a line of its own as each frame is written\n";

template <typename T>
T number(std::string_view flag, std::string_view text) {
  T value{};
  const auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc() || end != text.data() + text.size())
    throw Error(std::string(flag) + ": '" + std::string(text) + "' is not a number");
  return value;
}

// "A,B,...": from `least` to `most` numbers.
std::vector<double> numbers(std::string_view flag, std::string_view text, std::size_t least,
                            std::size_t most) {
  std::vector<double> values;
  for (std::size_t start = 0;;) {
    const std::size_t comma = text.find(',', start);
    values.push_back(number<double>(flag, text.substr(start, comma - start)));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  if (values.size() < least || values.size() > most)
    throw Error(std::string(flag) + ": '" + std::string(text) + "' is not " +
                (least == most ? std::to_string(least) : std::to_string(least) + " to " + std::to_string(most)) +
                " numbers separated by commas");
  return values;
}

// "A,B": two numbers.
std::pair<double, double> pair(std::string_view flag, std::string_view text) {
  const std::vector<double> v = numbers(flag, text, 2, 2);
  return {v[0], v[1]};
}

struct Options {
  std::string out;
  shelfsim::SimulationSpec spec;
  shelfsim::RecordingFormat format = shelfsim::RecordingFormat::Png;
  bool progress = false;
  // Given on the command line, else defaults that depend on --depth.
  std::optional<std::pair<double, double>> scene_mm;
  std::optional<double> texels_per_mm;
  std::optional<double> distance_mm;
};

// A shelf with depth seen from a phone's usual distance needs a taller scene than a flat one
// framed by its path, and fewer texels per mm for the same frame.
void applyDefaults(Options& o) {
  const bool deep = !o.spec.scene.depth.flat();
  const auto [width, height] = o.scene_mm.value_or(deep ? std::pair(4000.0, 2400.0)
                                                         : std::pair(o.spec.scene.width_mm, o.spec.scene.height_mm));
  o.spec.scene.width_mm = width;
  o.spec.scene.height_mm = height;
  o.spec.scene.pixels_per_mm = o.texels_per_mm.value_or(deep ? 1.0 : o.spec.scene.pixels_per_mm);
  o.spec.distance_mm = o.distance_mm.value_or(deep ? 1200.0 : 0.0);
}

Options parse(const std::vector<std::string_view>& args) {
  Options o;
  for (std::size_t i = 0; i < args.size(); ++i) {
    const std::string_view flag = args[i];
    if (flag == "--progress") {
      o.progress = true;
      continue;
    }
    if (i + 1 >= args.size()) throw Error(std::string(flag) + " needs a value");
    const std::string_view value = args[++i];
    if (flag == "--out") o.out = value;
    else if (flag == "--seed") o.spec.seed = number<std::uint64_t>(flag, value);
    else if (flag == "--frames") o.spec.frames = number<int>(flag, value);
    else if (flag == "--width") o.spec.camera.width = number<int>(flag, value);
    else if (flag == "--height") o.spec.camera.height = number<int>(flag, value);
    else if (flag == "--fps") o.spec.camera.fps = number<double>(flag, value);
    else if (flag == "--focal") o.spec.camera.focal_px = number<double>(flag, value);
    else if (flag == "--scene-photo") o.spec.scene_photo = value;
    else if (flag == "--photo-width-mm") o.spec.photo_width_mm = number<double>(flag, value);
    else if (flag == "--depth") {
      const std::vector<double> d = numbers(flag, value, 2, 3);
      if (!(d[0] >= 0) || !(d[1] > d[0]) || (d.size() == 3 && !(d[2] >= d[1])))
        throw Error("--depth: give 0 <= NEAREST < FARTHEST <= WALL in mm");
      o.spec.scene.depth = {d[0], d[1], d.size() == 3 ? d[2] : 0.0};
    } else if (flag == "--facings") {
      o.spec.scene.facings = number<int>(flag, value);
      if (o.spec.scene.facings < 1 || o.spec.scene.facings > 12)
        throw Error("--facings: give 1 to 12");
    } else if (flag == "--distance") {
      o.distance_mm = number<double>(flag, value);
      if (!(*o.distance_mm > 0)) throw Error("--distance: the distance must be positive");
    } else if (flag == "--scene-mm") {
      o.scene_mm = pair(flag, value);
      if (!(o.scene_mm->first > 0) || !(o.scene_mm->second > 0))
        throw Error("--scene-mm: the size must be positive");
    } else if (flag == "--texels-per-mm") {
      o.texels_per_mm = number<double>(flag, value);
      if (!(*o.texels_per_mm > 0)) throw Error("--texels-per-mm: the resolution must be positive");
    } else if (flag == "--blank-band") {
      const auto [x, w] = pair(flag, value);
      if (!(w > 0)) throw Error("--blank-band: the width must be positive");
      o.spec.blank_band = {x, w};
    } else if (flag == "--passer-by") {
      const auto [from, to] = pair(flag, value);
      if (!(to > from)) throw Error("--passer-by: the crossing must end after it starts");
      o.spec.passer_by = {from, to};
    }
    else if (flag == "--format") {
      const auto format = shelfsim::parseRecordingFormat(value);
      if (!format) throw Error("--format: '" + std::string(value) + "' is not png, nv12 or mp4");
      o.format = *format;
    } else if (flag == "--path") {
      const auto kind = shelfsim::parsePathKind(value);
      if (!kind) throw Error("--path: unknown kind '" + std::string(value) + "'");
      o.spec.path = *kind;
    } else {
      throw Error("unknown option '" + std::string(flag) + "'");
    }
  }
  if (o.out.empty()) throw Error("--out is required");
  applyDefaults(o);
  return o;
}

}  // namespace

int main(int argc, char** argv) {
  const std::vector<std::string_view> args(argv + 1, argv + argc);
  if (!args.empty() && (args[0] == "--help" || args[0] == "-h")) {
    std::fputs(kUsage, stdout);
    return 0;
  }
  av_log_set_level(AV_LOG_ERROR);  // the encoder's statistics are noise to a user of this tool
  Options options;
  try {
    options = parse(args);
  } catch (const Error& e) {
    std::fprintf(stderr, "shelfsim: %s\n%s", e.what(), kUsage);
    return 2;
  }
  try {
    const shelfsim::Simulation simulation(options.spec);
    shelfsim::FrameProgress progress;
    if (options.progress) {
      // Flushed line by line: whoever reads the pipe sees each frame as it is written.
      progress = [](int written, int frames) {
        std::printf("shelfsim: frame %d of %d\n", written, frames);
        std::fflush(stdout);
      };
    }
    shelfsim::writeRecording(simulation, options.out, options.format, progress);
    std::printf("shelfsim: %d %s frames, motion.csv and truth.json written to %s\n",
                simulation.frameCount(),
                std::string(shelfsim::recordingFormatName(options.format)).c_str(),
                options.out.c_str());
  } catch (const std::exception& e) {  // ours, and the libraries' (a photo name that is no UTF-8 text)
    std::fprintf(stderr, "shelfsim: %s\n", e.what());
    return 1;
  }
  return 0;
}
