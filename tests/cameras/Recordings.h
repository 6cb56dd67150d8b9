#pragma once

#include <filesystem>

#include "shelfsim/recording.h"
#include "shelfsim/simulation.h"

namespace vantelle::test {

// A short, small shelfsim pan: `frames` upright frames of 180 x 320 at 30 frames per second.
shelfsim::Simulation smallPan(int frames = 12, std::uint64_t seed = 7);

// Writes `simulation` as a recording folder in `format` under `parent` and returns the folder.
std::filesystem::path writeRecording(const shelfsim::Simulation& simulation, const std::filesystem::path& parent,
                                     shelfsim::RecordingFormat format);

}  // namespace vantelle::test
