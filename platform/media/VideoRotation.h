#pragma once

#include <filesystem>
#include <optional>

namespace platform {

// The display rotation of the best video stream of `file`, in degrees counter-clockwise, as its
// display matrix states it (the flow recorder writes -90: show the frames turned a quarter
// clockwise). None when the file cannot be read or states no rotation. Reads the container's
// header only, no frame.
std::optional<double> videoDisplayRotation(const std::filesystem::path& file);

}  // namespace platform
