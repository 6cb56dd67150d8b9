#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vantelle {

// What the host implements to receive a capture's results. The entry controller is the only sender and
// calls these on the main thread.
class VantelleCallback {
 public:
  virtual ~VantelleCallback() = default;

  // One kept photo has been saved: its file, its number in the capture, its id and its pair JSON text.
  virtual void takeSinglePhotoCallback(const std::string& imagePath, std::int64_t index,
                                       const std::string& imageId, const std::string& pair) = 0;

  // The capture has finished: the panorama file and the stitching-information JSON text.
  virtual void endTakePhotoCallback(const std::string& panoramaPath, const std::string& stitchingInfo) = 0;

  // The user cancelled the capture; the photos saved so far.
  virtual void cancelTakePhotoCallback(const std::vector<std::string>& imagePaths) = 0;

  // A photo reported earlier was withdrawn.
  virtual void delPhotoCallback(const std::string& imagePath) = 0;

  // Discard everything reported so far in this capture.
  virtual void clearAll() = 0;
};

// The host's optional log operations. A host that wants them implements this interface as well and
// overrides those it wants; the framework asks for it (sendLogReport, sendTaggedLog) before each call.
// They run on the thread that raised the report.
class VantelleLogCallback {
 public:
  virtual ~VantelleLogCallback() = default;

  // One event report as JSON text.
  virtual void logReportCallback(const std::string& /*json*/) {}

  // Declared for a plain log line; the framework never calls it.
  virtual void logCallback(const std::string& /*line*/) {}

  // One tagged report: the tag and its text (JSON or plain).
  virtual void logCallbackWithTag(const std::string& /*tag*/, const std::string& /*message*/) {}
};

// Hands an event report to `host` when it implements the optional log operations; nothing otherwise
// (also for a null host).
void sendLogReport(VantelleCallback* host, const std::string& json);

// Hands a tagged report to `host` when it implements the optional log operations; nothing otherwise.
void sendTaggedLog(VantelleCallback* host, const std::string& tag, const std::string& message);

}  // namespace vantelle
