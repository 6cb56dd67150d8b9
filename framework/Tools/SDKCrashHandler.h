#pragma once

#include <optional>
#include <string_view>

#include "Model/StitchingLog.h"
#include "platform/foundation/UserDefaults.h"

namespace vantelle {

// Keeps a short record of a crash of the process (an uncaught exception or a fatal signal: what,
// when, with which zoom ratio and capture size) so that the next flow capture can report it, and
// empties the capture folder a crashed flow capture left behind.
//
// A crash is recorded with async-signal-safe work only: the handlers write a raw record into a file
// opened in advance and end the process with the signal number as exit status. They run on the
// thread's alternate signal stack, so that a stack overflow is recorded too: the installing thread gets
// one here, every thread the platform starts has its own (platform::SignalStack); other threads must
// make one themselves. The next start turns the raw record into the JSON record under
// "SDK_CrashReport". After an uncaught exception the abort that follows records over it, so the
// abort's record is the one kept.
class SDKCrashHandler {
 public:
  SDKCrashHandler() = delete;

  // The defaults key of the stored record.
  static constexpr std::string_view kCrashReportKey = "SDK_CrashReport";
  // The defaults key naming the folder of the flow capture under way.
  static constexpr std::string_view kLastRecordingPathKey = "SDK_LastRecordingPath";

  // Moves a record left by an earlier run into "SDK_CrashReport" of `defaults`, then (once per process)
  // installs the uncaught-exception handler and the handlers of SIGABRT, SIGSEGV, SIGBUS, SIGILL,
  // SIGFPE, SIGPIPE (unless it is ignored) and SIGTRAP, replacing earlier ones.
  static void installHandlers(platform::UserDefaults& defaults = platform::UserDefaults::shared());

  // Moves a record left by a crash of an earlier run into "SDK_CrashReport" of `defaults`, replacing
  // the one there; installHandlers does this first. A record that cannot be read or encoded is dropped.
  static void collectPendingReport(platform::UserDefaults& defaults = platform::UserDefaults::shared());

  // The stored record; none when there is none, or when it cannot be read (the key is then removed).
  static std::optional<CrashReportInfo> getCrashData(platform::UserDefaults& defaults = platform::UserDefaults::shared());

  // When "SDK_LastRecordingPath" names something that exists, removes it on the main queue (a folder
  // is emptied: removed and made again) and then the key, unless a newer path was stored meanwhile.
  // Only a file or folder strictly inside the image folder is touched, with no symbolic link followed
  // on the way; any other path is refused and its key removed. `defaults` must outlive that task.
  static void checkAndCleanupLastCrashPath(platform::UserDefaults& defaults = platform::UserDefaults::shared());
};

// The name of signal `number` in a crash record: "SIGILL", "SIGTRAP", "SIGABRT", "SIGFPE", "SIGBUS",
// "SIGSEGV", "SIGPIPE", else "UNKNOWN".
std::string_view getSignalName(int number);

// What signal `number` means, as a crash record says it.
std::string_view getSignalDescription(int number);

// Stores `report` under "SDK_CrashReport" of `defaults` and writes it to disk; false (nothing
// stored) when it cannot be encoded.
bool saveGlobalCrashReport(const CrashReportInfo& report, platform::UserDefaults& defaults);

}  // namespace vantelle
