#pragma once
#include <filesystem>
#include <memory>

#include <opencv2/core.hpp>

namespace shelfsim {

// Encodes upright BGR frames into an H.264 MP4 file through the FFmpeg libraries, frame i
// at i / fps seconds, BT.601 video range. Uses libx264, else libopenh264, else FFmpeg's
// default H.264 encoder.
class Mp4Writer {
 public:
  // Throws Error when no H.264 encoder opens or the file cannot be created.
  Mp4Writer(const std::filesystem::path& file, cv::Size size, double fps);
  ~Mp4Writer();
  Mp4Writer(const Mp4Writer&) = delete;
  Mp4Writer& operator=(const Mp4Writer&) = delete;

  // Encodes the next frame (8-bit BGR of the writer's size). Throws Error on failure.
  void write(const cv::Mat& bgr);

  // Flushes the encoder and closes the file; later writes throw. Throws Error on failure.
  void finish();

  // Name of the encoder in use, e.g. "libx264".
  const char* encoderName() const;

 private:
  struct State;
  std::unique_ptr<State> state_;
};

}  // namespace shelfsim
