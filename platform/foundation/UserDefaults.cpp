#include "platform/foundation/UserDefaults.h"

#include <cstdio>
#include <mutex>
#include <utility>

#include "platform/dispatch/QueueProvider.h"
#include "platform/foundation/DefaultsFile.h"
#include "platform/foundation/Files.h"
#include "platform/foundation/Paths.h"

namespace platform {
namespace {

std::string_view kindText(DefaultsError::Kind kind) {
  switch (kind) {
    case DefaultsError::Kind::unreadable: return "unreadable";
    case DefaultsError::Kind::corrupt: return "corrupt";
    case DefaultsError::Kind::writeFailed: return "write failed";
    case DefaultsError::Kind::noFile: return "no file";
  }
  return "unknown";
}

}  // namespace

struct UserDefaults::Store : std::enable_shared_from_this<Store> {
  Store(std::filesystem::path file, ErrorHandler onError) : file(std::move(file)), onError(std::move(onError)) {}

  void load();
  void report(const DefaultsError& error) const;
  // Counts a change made under `lock` and, unless one is pending, schedules a write; unlocks.
  void changed(std::unique_lock<std::mutex>& lock);
  bool synchronize();

  const std::filesystem::path file;
  const ErrorHandler onError;

  mutable std::mutex mutex;        // guards the four members below
  DefaultsValues values;
  std::uint64_t version = 0;       // counts changes
  std::uint64_t savedVersion = 0;  // the version the file holds
  bool writeScheduled = false;     // a write is scheduled and has not begun

  std::mutex writeMutex;  // one write at a time, so a later snapshot never lands before an earlier one
};

UserDefaults::UserDefaults(std::filesystem::path file, ErrorHandler onError)
    : store_(std::make_shared<Store>(std::move(file), std::move(onError))) {
  store_->load();
}

UserDefaults::~UserDefaults() { store_->synchronize(); }

UserDefaults& UserDefaults::shared() {
  static UserDefaults store([] {
    const auto& folder = Paths::shared().preferences();
    return folder.empty() ? std::filesystem::path() : folder / "defaults.json";
  }());
  return store;
}

const std::filesystem::path& UserDefaults::file() const { return store_->file; }

void UserDefaults::Store::load() {
  if (file.empty()) {
    report({DefaultsError::Kind::noFile, file, "no folder for the defaults file; values are kept in memory only"});
    return;
  }
  std::string text;
  if (const auto error = readFile(file, text)) {
    if (error != std::errc::no_such_file_or_directory) {
      report({DefaultsError::Kind::unreadable, file, error.message()});
    }
    return;
  }
  auto decoded = decodeDefaults(text);
  if (decoded.values) {
    values = std::move(*decoded.values);
    return;
  }
  // The next write would replace the bad file; keep it beside for whoever wants to recover from it.
  auto kept = file;
  kept += ".corrupt";
  std::error_code error;
  std::filesystem::rename(file, kept, error);
  report({DefaultsError::Kind::corrupt, file,
          decoded.problem + (error ? "; could not keep it as " + kept.string() + ": " + error.message()
                                   : "; kept as " + kept.string())});
}

void UserDefaults::Store::report(const DefaultsError& error) const {
  if (onError) {
    onError(error);
    return;
  }
  const std::string line = "UserDefaults: " + std::string(kindText(error.kind)) + ": " + error.file.string() +
                           ": " + error.detail + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

void UserDefaults::Store::changed(std::unique_lock<std::mutex>& lock) {
  ++version;
  const bool schedule = !file.empty() && !std::exchange(writeScheduled, true);
  lock.unlock();
  if (!schedule) return;
  // Held weakly: a store destroyed meanwhile has written its changes itself.
  globalQueue(QualityOfService::utility)->postAfter(kWriteDelay, [weak = weak_from_this()] {
    const auto store = weak.lock();
    if (!store) return;
    {
      const std::lock_guard lock(store->mutex);
      store->writeScheduled = false;  // changes from now on schedule the next write
    }
    store->synchronize();
  });
}

template <class T>
std::optional<T> UserDefaults::get(std::string_view key) const {
  std::lock_guard lock(store_->mutex);
  const auto it = store_->values.find(key);
  if (it == store_->values.end()) return std::nullopt;
  const T* value = std::get_if<T>(&it->second);
  return value ? std::optional<T>(*value) : std::nullopt;
}

std::optional<std::string> UserDefaults::getString(std::string_view key) const { return get<std::string>(key); }
std::optional<std::int64_t> UserDefaults::getInteger(std::string_view key) const { return get<std::int64_t>(key); }
std::optional<double> UserDefaults::getDouble(std::string_view key) const { return get<double>(key); }
std::optional<bool> UserDefaults::getBool(std::string_view key) const { return get<bool>(key); }
std::optional<UserDefaults::Bytes> UserDefaults::getBytes(std::string_view key) const { return get<Bytes>(key); }
std::optional<nlohmann::json> UserDefaults::getJson(std::string_view key) const { return get<nlohmann::json>(key); }

bool UserDefaults::set(std::string_view key, DefaultsValue value) {
  // Checked here, not at the next write: one unwritable value would otherwise block every later write.
  if (!isStorableKey(key) || !isStorable(value)) return false;
  std::unique_lock lock(store_->mutex);
  store_->values.insert_or_assign(std::string(key), std::move(value));
  store_->changed(lock);
  return true;
}

bool UserDefaults::setString(std::string_view key, std::string value) {
  return set(key, DefaultsValue(std::in_place_type<std::string>, std::move(value)));
}
bool UserDefaults::setInteger(std::string_view key, std::int64_t value) {
  return set(key, DefaultsValue(std::in_place_type<std::int64_t>, value));
}
bool UserDefaults::setDouble(std::string_view key, double value) {
  return set(key, DefaultsValue(std::in_place_type<double>, value));
}
bool UserDefaults::setBool(std::string_view key, bool value) {
  return set(key, DefaultsValue(std::in_place_type<bool>, value));
}
bool UserDefaults::setBytes(std::string_view key, Bytes value) {
  return set(key, DefaultsValue(std::in_place_type<Bytes>, std::move(value)));
}
bool UserDefaults::setJson(std::string_view key, nlohmann::json value) {
  return set(key, DefaultsValue(std::in_place_type<nlohmann::json>, std::move(value)));
}

void UserDefaults::remove(std::string_view key) {
  std::unique_lock lock(store_->mutex);
  const auto it = store_->values.find(key);
  if (it == store_->values.end()) return;
  store_->values.erase(it);
  store_->changed(lock);
}

bool UserDefaults::synchronize() { return store_->synchronize(); }

bool UserDefaults::Store::synchronize() {
  if (file.empty()) return true;
  std::error_code error;
  {
    std::lock_guard writing(writeMutex);
    std::string text;
    std::uint64_t snapshot = 0;
    {
      std::lock_guard lock(mutex);
      if (version == savedVersion) return true;
      text = encodeDefaults(values);
      snapshot = version;
    }
    if (file.has_parent_path()) std::filesystem::create_directories(file.parent_path(), error);
    if (!error) error = replaceFile(file, text, ReplacedFileMode::ownerOnly);
    if (!error) {
      // Changes made since the snapshot stay pending for the next call.
      std::lock_guard lock(mutex);
      savedVersion = snapshot;
      return true;
    }
  }
  report({DefaultsError::Kind::writeFailed, file, error.message()});
  return false;
}

}  // namespace platform
