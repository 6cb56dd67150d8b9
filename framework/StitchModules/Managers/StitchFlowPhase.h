#pragma once

#include <optional>
#include <string_view>

namespace vantelle {

// Where one flow capture stands. Phases compare and hash as plain enumerators; their texts are what
// the capture reports to the host.
enum class StitchFlowPhase {
  idle,         // "PREVIEW": camera preview, nothing recorded
  recording,    // "RECORDING": the video is being written and frames go to the engine
  interrupted,  // "INTERRUPTED": stopped by a limit, the engine, motion or the system; waits for stop or reset
  processing,   // "STITCHING": video being finished and panorama being stitched
  completed,    // "VIEW_RESULTS": video and panorama ready for review
  failed,       // "FAILED": a failure ended the capture
};

// The text of `phase`.
std::string_view rawValue(StitchFlowPhase phase);

// The phase whose text is exactly `text`; none for any other text.
std::optional<StitchFlowPhase> stitchFlowPhase(std::string_view text);

}  // namespace vantelle
