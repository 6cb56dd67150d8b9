#pragma once

#include <opencv2/core/mat.hpp>

namespace vantelle {

// The listener of the photo-series camera, held weakly by it; called on the main thread.
class StitchCameraProxy {
 public:
  virtual ~StitchCameraProxy() = default;

  // The camera failed to start. Declared for listeners; the camera never sends it.
  virtual void startFailed() = 0;

  // One sampled frame: the pixel buffer for the photo engine (8-bit BGRA), the scaled image for the screen
  // (BGR) and, only for a frame that carries a requested shot, the shot at full resolution (BGR; empty
  // otherwise).
  virtual void didFetchDataOutputSampleBuffer(const cv::Mat& pixelBuffer, const cv::Mat& scaledImage,
                                              const cv::Mat& artwork) = 0;
};

}  // namespace vantelle
