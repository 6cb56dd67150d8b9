// photo_replay: plays a photo series through the photo engine's bridge, as the photo-series
// screen would, and writes the shots, the panorama preview and the stitching information.
#include <algorithm>
#include <cctype>
#include <charconv>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <fmt/core.h>
#include <opencv2/imgcodecs.hpp>
#include <opencv2/imgproc.hpp>

#include "photo/bridge/BrisoltBridge.h"
#include "photo/cpp/StitchResultCode.h"
#include "script.h"
#include "platform/media/PixelConversion.h"
#include "platform/media/RecordingReader.h"

namespace {

namespace fs = std::filesystem;
using photo_replay::Action;
using photo_replay::Error;

constexpr const char* kUsage =
    "usage: photo_replay --frames DIR --out DIR [--script FILE] [--take-below PERCENT]\n"
    "  --frames DIR          a shelfsim recording made with --format png, or a folder of PNG or\n"
    "                        JPEG pictures, played in name order\n"
    "  --out DIR             new or empty folder for shot_NN.png, panorama.png, stitching_info.json\n"
    "  --script FILE         lines 'FRAME ACTION' (track, take, retake, finish; FRAME counts from\n"
    "                        0); frames it does not name are tracked\n"
    "  --take-below PERCENT  without a script: take the first frame, then the next frame whenever\n"
    "                        the hint shows less than PERCENT of the last shot (default 60)\n"
    "A series that has not finished is finished after the last frame.\n";

// The photo-series camera hands over frames this wide.
constexpr int kCameraWidth = 360;

// A script that is present but empty still switches the automatic takes off: run then tracks the
// frames and finishes after the last one.
struct Options {
  fs::path frames;                       // frame folder or recording
  fs::path out;                          // output folder
  std::optional<std::map<int, Action>> script;  // actions by frame; none for the automatic takes
  int take_below = 60;                   // overlap percent that calls for the next take
};

// Binary mode keeps the bytes as they are in the file, line endings included.
std::string readText(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) throw Error("cannot read " + file.string());
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// Arguments are read in pairs of flag and value, so a lone flag at the end is an error. A repeated
// flag overwrites its earlier value. --take-below is checked even beside --script, though run
// reads it only when there is no script.
Options parse(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; i += 2) {
    const std::string_view flag = argv[i];
    if (i + 1 >= argc) throw Error(std::string(flag) + " needs a value");
    const std::string_view value = argv[i + 1];
    if (flag == "--frames") {
      o.frames = value;
    } else if (flag == "--out") {
      o.out = value;
    } else if (flag == "--script") {
      o.script = photo_replay::parseScript(readText(fs::path(value)));
    } else if (flag == "--take-below") {
      // from_chars stops at the first character that is no digit, so the end check is what refuses
      // "60%". An empty value, "0" and "101" are refused as well.
      const auto [end, ec] = std::from_chars(value.data(), value.data() + value.size(), o.take_below);
      if (ec != std::errc() || end != value.data() + value.size() || o.take_below < 1 || o.take_below > 100) {
        throw Error("--take-below: '" + std::string(value) + "' is no percentage from 1 to 100");
      }
    } else {
      throw Error("unknown option '" + std::string(flag) + "'");
    }
  }
  if (o.frames.empty() || o.out.empty()) throw Error("--frames and --out are required");
  return o;
}

// A picture as the photo-series camera hands it over: at most 360 wide, bytes B, G, R, A.
cv::Mat cameraFrame(const cv::Mat& bgra) {
  // Narrower pictures are never enlarged. A 720 x 1280 picture gets the factor 0.5 and becomes 360
  // x 640; using one factor for both directions keeps its proportions.
  if (bgra.cols <= kCameraWidth) return bgra.clone();
  cv::Mat scaled;
  const double f = static_cast<double>(kCameraWidth) / bgra.cols;
  cv::resize(bgra, scaled, cv::Size(), f, f, cv::INTER_AREA);
  return scaled;
}

// The pictures to play, in order: a shelfsim recording's PNG frames as it lists them (read and
// checked by the platform's recording reader), or the folder's PNG and JPEG pictures in name order.
class Pictures {
 public:
  explicit Pictures(const fs::path& folder) {
    // The presence of truth.json alone decides that the folder is a recording; its pictures are
    // then never listed by name, and files_ stays empty.
    if (fs::exists(folder / "truth.json")) {
      auto opened = platform::RecordingReader::open(folder);
      if (auto* error = std::get_if<platform::Error>(&opened)) throw Error(error->localizedDescription);
      recording_ = std::get<std::unique_ptr<platform::RecordingReader>>(std::move(opened));
      if (recording_->framesFormat() != "png") {
        throw Error(folder.string() + " holds no PNG frames (record with --format png)");
      }
      return;
    }
    if (!fs::is_directory(folder)) throw Error(folder.string() + " is no folder");
    for (const fs::directory_entry& entry : fs::directory_iterator(folder)) {
      std::string ext = entry.path().extension().string();
      // Lower-casing lets IMG_1.JPG pass. The character goes through unsigned char because tolower
      // is undefined for negative values.
      std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
      if (entry.is_regular_file() && (ext == ".png" || ext == ".jpg" || ext == ".jpeg")) files_.push_back(entry.path());
    }
    if (files_.empty()) throw Error("no PNG or JPEG frames in " + folder.string() + " (record with --format png)");
    // A directory is listed in no particular order, so the sort makes a run repeatable. Names
    // compare character by character: frame_10.png comes before frame_2.png unless the numbers are
    // padded with zeros.
    std::sort(files_.begin(), files_.end());
  }

  // The count stays the same while next() advances; run uses it as the bound of its loop and to
  // check the script.
  std::size_t size() const { return recording_ ? *recording_->frameCount() : files_.size(); }

  // The next picture as the camera hands it over; throws Error for one that cannot be read.
  cv::Mat next() {
    if (recording_) {
      const std::optional<platform::SampleBuffer> frame = recording_->next();
      if (!frame) throw Error(recording_->error() ? recording_->error()->localizedDescription : "the recording ended");
      return cameraFrame(platform::bgraImage(*frame));
    }
    if (next_ == files_.size()) throw Error("no pictures left");
    const fs::path& file = files_[next_++];
    // imread reports failure by an empty image instead of throwing. IMREAD_COLOR yields three
    // channels whatever the file holds, which the conversion below relies on.
    cv::Mat bgr = cv::imread(file.string(), cv::IMREAD_COLOR);
    if (bgr.empty()) throw Error("cannot read the picture " + file.string());
    cv::Mat bgra;
    cv::cvtColor(bgr, bgra, cv::COLOR_BGR2BGRA);
    return cameraFrame(bgra);
  }

 private:
  std::unique_ptr<platform::RecordingReader> recording_;  // a recording's frames
  std::vector<fs::path> files_;                           // else the folder's pictures
  std::size_t next_ = 0;                                  // the next of files_
};

std::string_view describe(int code) {
  switch (code) {
    case IMS::kStitchOk: return "ok";
    case IMS::kStitchBadFrame: return "frame not readable";
    case IMS::kStitchException: return "engine failure";
    case IMS::kStitchTrackingLost: return "tracking lost";
    case IMS::kStitchNoTrackedFrame: return "no tracked view since the last shot";
    case IMS::kStitchUnknownAction: return "unknown action";
    case IMS::kStitchNothingToDelete: return "no shot to delete";
    case IMS::kStitchStrangePolygon: return "shot would be drawn too distorted";
    case IMS::kStitchBoxArea: return "panorama box out of range";
    case IMS::kStitchShotArea: return "too many shot pixels";
    case IMS::kStitchTooLarge: return "panorama too large";
    default: return "unknown code";
  }
}

// imwrite takes the channels as blue, green, red, so callers convert to that order first.
void writeImage(const fs::path& file, const cv::Mat& image) {
  if (!cv::imwrite(file.string(), image)) throw Error("cannot write " + file.string());
}

// Keeps what the engine answers and writes the shots as they come.
class Writer : public IMS::ImageStitchMangerDelegate {
 public:
  explicit Writer(fs::path out) : out_(std::move(out)) {}

  // Called by the bridge with each result. The latest result is kept whole for run's choice of the
  // next take, while the panorama changes only when a result brings a preview, so results without
  // one leave the earlier picture in place.
  void didGetNewPreviewImage(const IMS::PreviewResult& result) override {
    last_ = result;
    if (result.previewImage) panorama_ = *result.previewImage;
    if (result.isUnitImage == IMS::SNAP && result.frameImage) {
      cv::Mat bgr;
      cv::cvtColor(*result.frameImage, bgr, cv::COLOR_BGRA2BGR);
      // The counter rises before the name is made, so the first file is shot_01.png. A deletion
      // uses the old count and then lowers it: with three shots, shot_03.png is removed and the
      // next take writes that name again.
      writeImage(shotFile(++shots_), bgr);
    }
    // The deleted shot's file goes too, so that the folder holds the panorama's shots only.
    if (result.isUnitImage == IMS::DELETE_LAST) fs::remove(shotFile(shots_--));
    // A later finish that brings a text replaces the earlier one.
    if (result.isUnitImage == IMS::COMPLETE && result.logString) info_ = *result.logString;
  }

  const IMS::PreviewResult& last() const { return last_; }
  int shots() const { return shots_; }
  const cv::Mat& panorama() const { return panorama_; }
  const std::optional<std::string>& info() const { return info_; }

 private:
  // Pads to at least two digits: shot 7 gives shot_07.png, shot 100 gives shot_100.png.
  fs::path shotFile(int shot) const { return out_ / fmt::format("shot_{:02}.png", shot); }

  fs::path out_;
  IMS::PreviewResult last_;
  cv::Mat panorama_;               // red, green, blue, as the engine draws it
  int shots_ = 0;                  // shots in the panorama
  std::optional<std::string> info_;  // stitching information of the last finish
};

// Checks the inputs before creating the output folder, then hands the frames one by one to the
// bridge, whose answers reach the writer. Shots are saved during the loop; the panorama and the
// information are saved once, after the series is finished.
int run(const Options& o) {
  Pictures frames(o.frames);
  // The map is sorted by frame, so its last key is the highest one named. With 10 frames, frame 9
  // is accepted and frame 10 is refused.
  if (o.script && !o.script->empty() && o.script->rbegin()->first >= static_cast<int>(frames.size())) {
    throw Error("the script names frame " + std::to_string(o.script->rbegin()->first) + " but there are only " +
                std::to_string(frames.size()));
  }
  if (fs::exists(o.out) && !fs::is_empty(o.out)) throw Error(o.out.string() + " is not empty: nothing is overwritten");
  fs::create_directories(o.out);

  const auto writer = std::make_shared<Writer>(o.out);
  IMS::BrisoltBridge bridge;
  bridge.setDelegate(writer);
  const auto hand = [&](const cv::Mat& frame, Action action) {
    // The view is built on the frame's own pixel pointer, so the frame has to outlive the call.
    // The row length comes from the matrix, not from the width, because rows may be padded.
    const IMS::PixelBufferView view{frame.data, frame.cols, frame.rows, frame.step[0]};
    return bridge.handleSampleBuffer(view, static_cast<int32_t>(action));
  };

  // A bridge's first frame resets the engine whatever is asked; spend it, then play every frame.
  cv::Mat frame = frames.next();
  hand(frame, Action::Track);
  int losses = 0;
  // True at the start so that frame 0 is taken without a script.
  bool take_next = true;
  bool finished = false;
  for (size_t i = 0; i < frames.size(); ++i) {
    // Frame 0 was already read for the reset above and is handed over a second time here; reading
    // again would skip it and run out of pictures at the end.
    if (i > 0) frame = frames.next();
    Action action = Action::Track;
    if (o.script) {
      const auto it = o.script->find(static_cast<int>(i));
      if (it != o.script->end()) action = it->second;
    } else if (take_next) {
      action = Action::Take;
    }
    const int code = hand(frame, action);
    // A finish does not end the loop: later frames are still played. It counts whatever code it
    // returned, so no second finish is added after the loop.
    finished = finished || action == Action::Finish;
    if (code == IMS::kStitchTrackingLost && action == Action::Track) ++losses;
    // Frames tracked successfully and frames lost while tracking print no line; the losses appear
    // only as a total at the end.
    if (action != Action::Track || (code != IMS::kStitchOk && code != IMS::kStitchTrackingLost)) {
      fmt::print("frame {:3} {:6} {:5} {}", i, actionName(action), code, describe(code));
      if (code == IMS::kStitchOk && action == Action::Take) fmt::print(", shot {}", writer->shots());
      fmt::print("\n");
    }
    if (!o.script) {
      const IMS::PreviewResult& r = writer->last();
      // A failed take is tried again on the next frame, and a successful one returns to tracking.
      // With the default of 60, a tracked overlap of 72 or exactly 60 keeps tracking, while 55
      // with valid hint lines makes the next frame a take. A tracked frame with another code
      // leaves take_next false.
      if (action == Action::Take) take_next = code != IMS::kStitchOk;
      else if (code == IMS::kStitchOk) take_next = r.isValidHintLines == 1 && r.currentHintOverlap < o.take_below;
    }
  }
  if (!finished) {
    // The last picture is handed over once more, now with the finish action, which is why the line
    // shows the last frame's number again.
    const int code = hand(frame, Action::Finish);
    fmt::print("frame {:3} {:6} {:5} {}\n", frames.size() - 1, actionName(Action::Finish), code, describe(code));
  }

  // Empty when no result brought a preview; no panorama file is written then.
  if (!writer->panorama().empty()) {
    cv::Mat bgr;
    cv::cvtColor(writer->panorama(), bgr, cv::COLOR_RGB2BGR);
    writeImage(o.out / "panorama.png", bgr);
  }
  if (writer->info()) {
    std::ofstream info(o.out / "stitching_info.json", std::ios::binary);
    info << *writer->info();
    // Catches both a file that could not be opened and a write that failed, since either leaves
    // the stream in a failed state.
    if (!info) throw Error("cannot write " + (o.out / "stitching_info.json").string());
  }
  fmt::print("{} frames, {} shots, {} frames lost by tracking; written to {}\n", frames.size(), writer->shots(), losses,
             o.out.string());
  return 0;
}

}  // namespace

// Errors from parse, an unreadable script file included, print the usage and exit with 2. Failures
// while playing or writing exit with 1 and print the message alone.
int main(int argc, char** argv) {
  Options options;
  try {
    options = parse(argc, argv);
  } catch (const Error& e) {
    fmt::print(stderr, "photo_replay: {}\n{}", e.what(), kUsage);
    return 2;
  }
  try {
    return run(options);
  } catch (const std::exception& e) {
    fmt::print(stderr, "photo_replay: {}\n", e.what());
    return 1;
  }
}
