/*
 * Builds small simulated camera recordings for tests: one function makes the simulation, the other
 * saves it to disk in a chosen format.
 */
#include "cameras/Recordings.h"

#include "shelfsim/recording.h"

namespace vantelle::test {

shelfsim::Simulation smallPan(int frames, std::uint64_t seed) {
  shelfsim::SimulationSpec spec;
  spec.seed = seed;
  spec.camera = {180, 320, 30.0, 0.0};
  spec.frames = frames;
  return shelfsim::Simulation(spec);
}

std::filesystem::path writeRecording(const shelfsim::Simulation& simulation, const std::filesystem::path& parent,
                                     shelfsim::RecordingFormat format) {
  // Each format gets a subfolder of its own, so several can share one parent.
  const auto folder = parent / std::string(shelfsim::recordingFormatName(format));
  shelfsim::writeRecording(simulation, folder, format);
  return folder;
}

}  // namespace vantelle::test
