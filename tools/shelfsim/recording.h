#pragma once
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "shelfsim/motion.h"
#include "shelfsim/simulation.h"

namespace shelfsim {

// How the frames of a recording are stored.
enum class RecordingFormat { Png, Nv12, Mp4 };

// "png", "nv12", "mp4".
std::string_view recordingFormatName(RecordingFormat format);
std::optional<RecordingFormat> parseRecordingFormat(std::string_view name);

// Told after each frame written: how many are written and how many there are. Calls come one at a
// time, from the writing threads, `written` growing by one each time.
using FrameProgress = std::function<void(int written, int frames)>;

// Writes a recording folder (frames or video.mp4, motion.csv, truth.json; see README.md).
// The folder is created; an existing non-empty folder is refused, so nothing is overwritten.
// Throws Error on bad input or a failed write.
void writeRecording(const Simulation& simulation, const std::filesystem::path& folder,
                    RecordingFormat format, const FrameProgress& progress = {});

// The text of motion.csv: a header line, then one line per sample.
std::string motionCsv(const std::vector<MotionSample>& samples);

// The text of truth.json for the simulation stored in the given format.
std::string truthJson(const Simulation& simulation, RecordingFormat format);

// The file of frame i inside the folder, relative ("frames/000000.png"); empty for MP4.
std::string frameFileName(RecordingFormat format, int index);

}  // namespace shelfsim
