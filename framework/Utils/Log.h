#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <source_location>
#include <string>
#include <string_view>

namespace platform {
class Executor;
}

namespace vantelle {

// The level of a diagnostic record.
enum class LogType { info, warning, error, debug };

// The word written into a record for `type`: "INFO", "WARNING", "ERROR" or "DEBUG".
std::string_view logTypeWord(LogType type);

// The bare name of the function a compiler's signature text names: "main" for "int main(int, char**)",
// "run" for "void ns::Task<T>::run() const [with T = int]", and for a lambda the function it is
// written in ("ns::start()::<lambda(int)>" gives "start").
std::string_view functionName(std::string_view signature);

// The diagnostic log: records appended, in call order, to "iOS()_log.txt" in the Caches folder for
// support staff. Callers on any thread only queue the record; formatting and file work happen on the
// log's serial queue "saveLogQueue" (from the queue provider in use at each record), and no failure ever
// reaches the caller (a record that cannot be
// written is dropped). The file is never trimmed.
class Log {
 public:
  // The log file's name in the Caches folder.
  static constexpr std::string_view kFileName = "iOS()_log.txt";

  // The vendor identifier written into each record; empty when the device gives none.
  using VendorIdentifier = std::function<std::string()>;

  // The queue to append a record on now.
  using QueueSource = std::function<std::shared_ptr<platform::Executor>()>;

  // A log appending to `file` (empty: every record is dropped) on `queue`, whose clock gives each
  // record's time and zone, with the identifier `vendorIdentifier` gives.
  Log(std::filesystem::path file, std::shared_ptr<platform::Executor> queue,
      VendorIdentifier vendorIdentifier);

  // As above, on the queue `queue` gives at each record.
  Log(std::filesystem::path file, QueueSource queue, VendorIdentifier vendorIdentifier);

  // Queues one record of `message` under `key` at level `type`, from the caller's source position
  // (its function by name alone, as functionName gives it).
  static void log(std::string message, std::string key, LogType type,
                  std::source_location where = std::source_location::current());

  // Queues one record with the source position given.
  static void log(std::string message, std::string key, LogType type, std::string file, std::string method,
                  std::int64_t line);

  // Queues one record on this log (what the static operations do on the process's log).
  void write(std::string message, std::string key, LogType type, std::string file, std::string method,
             std::int64_t line) const;

 private:
  struct Sink;  // where queued records go; outlives the Log while records are queued

  static const Log& instance();

  std::shared_ptr<const Sink> sink_;
  QueueSource queue_;
};

}  // namespace vantelle
