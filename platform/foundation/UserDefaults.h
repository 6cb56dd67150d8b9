#pragma once

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/DefaultsValue.h"

namespace platform {

// A problem with the defaults file. None of them loses a value: the store keeps working from memory.
struct DefaultsError {
  enum class Kind {
    unreadable,   // the file exists but cannot be read; the store starts empty
    corrupt,      // the file is not a defaults file; it is kept beside as "<file>.corrupt", the store starts empty
    writeFailed,  // changes could not be written; they stay in memory and the next synchronize() tries again
    noFile,       // no place for the file is known; values last only as long as the process
  };
  Kind kind;                   // what went wrong
  std::filesystem::path file;  // the defaults file concerned
  std::string detail;          // the reason, for people
};

// Small persistent settings by key, kept in one JSON file. Every call is thread-safe.
//
// Setters change memory at once and reach the file soon on their own: a change schedules one write of
// the whole store on a global queue, kWriteDelay later, which every change until then joins, so a crash
// loses at most that last moment. synchronize() (and destruction) writes at once. Every write is an
// atomic replace, so a crash leaves the previous or the new file, never a partial one; the file is
// readable by its owner only. A getter gives a value only for a key set through the setter of the same
// kind. One store per file in a process; two stores (or processes) on the same file overwrite each
// other's writes.
class UserDefaults {
public:
  using Bytes = DefaultsBytes;
  using ErrorHandler = std::function<void(const DefaultsError&)>;

  // Reads `file` now (no file yet: an empty store). An empty path, meaning no place for the file is known,
  // keeps values in memory only and is reported as noFile. Problems go to `onError`, called without any
  // lock held, or to the standard error stream when none is given.
  explicit UserDefaults(std::filesystem::path file, ErrorHandler onError = {});
  // Writes pending changes; a failure goes to the error handler.
  ~UserDefaults();
  UserDefaults(const UserDefaults&) = delete;
  UserDefaults& operator=(const UserDefaults&) = delete;

  // How long after a change the store writes itself.
  static constexpr std::chrono::milliseconds kWriteDelay{100};

  // The process's store, "defaults.json" in Paths::shared().preferences(), created on first use.
  static UserDefaults& shared();

  // The text set under `key`, if any.
  std::optional<std::string> getString(std::string_view key) const;
  // The integer set under `key`, if any.
  std::optional<std::int64_t> getInteger(std::string_view key) const;
  // The number set under `key` as a double, if any.
  std::optional<double> getDouble(std::string_view key) const;
  // The flag set under `key`, if any.
  std::optional<bool> getBool(std::string_view key) const;
  // The bytes set under `key`, if any.
  std::optional<Bytes> getBytes(std::string_view key) const;
  // The JSON value set under `key`, if any.
  std::optional<nlohmann::json> getJson(std::string_view key) const;

  // Each setter stores `value` under `key`, replacing any value of any kind, and gives true; it gives
  // false and changes nothing when the key or the value cannot be kept in a JSON file (text that is not
  // valid UTF-8, a number that is not finite).
  bool setString(std::string_view key, std::string value);
  bool setInteger(std::string_view key, std::int64_t value);
  bool setDouble(std::string_view key, double value);
  bool setBool(std::string_view key, bool value);
  bool setBytes(std::string_view key, Bytes value);
  bool setJson(std::string_view key, nlohmann::json value);

  // Removes `key` and its value; an absent key changes nothing.
  void remove(std::string_view key);

  // Writes pending changes to the file and waits until they are on disk; true when the file holds every
  // change made before the call (also when there was nothing to write, and always for a store without
  // a file), false after a reported failure.
  bool synchronize();

  // The file this store reads and writes; empty for a store in memory.
  const std::filesystem::path& file() const;

private:
  struct Store;  // the values and the file; shared with a scheduled write, which may outlive this object

  template <class T>
  std::optional<T> get(std::string_view key) const;
  bool set(std::string_view key, DefaultsValue value);

  std::shared_ptr<Store> store_;
};

}  // namespace platform
