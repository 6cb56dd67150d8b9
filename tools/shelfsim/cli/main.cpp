// shelfsim: writes a simulated shelf recording (frames, motion.csv, truth.json) to a folder.
#include <charconv>
#include <cstdio>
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
    "                       zoom | still | step-right | back-and-forth (default pan-right)\n"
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

// "A,B": two numbers.
std::pair<double, double> pair(std::string_view flag, std::string_view text) {
  const std::size_t comma = text.find(',');
  if (comma == std::string_view::npos)
    throw Error(std::string(flag) + ": '" + std::string(text) + "' is not two numbers A,B");
  return {number<double>(flag, text.substr(0, comma)), number<double>(flag, text.substr(comma + 1))};
}

struct Options {
  std::string out;
  shelfsim::SimulationSpec spec;
  shelfsim::RecordingFormat format = shelfsim::RecordingFormat::Png;
  bool progress = false;
};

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
    else if (flag == "--blank-band") {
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
