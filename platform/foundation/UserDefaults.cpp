#include "platform/foundation/UserDefaults.h"

#include <cstdio>
#include <utility>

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

UserDefaults::UserDefaults(std::filesystem::path file, ErrorHandler onError)
    : file_(std::move(file)), onError_(std::move(onError)) {
  load();
}

UserDefaults::~UserDefaults() { synchronize(); }

UserDefaults& UserDefaults::shared() {
  static UserDefaults store([] {
    const auto& folder = Paths::shared().preferences();
    return folder.empty() ? std::filesystem::path() : folder / "defaults.json";
  }());
  return store;
}

void UserDefaults::load() {
  if (file_.empty()) {
    report({DefaultsError::Kind::noFile, file_, "no folder for the defaults file; values are kept in memory only"});
    return;
  }
  std::string text;
  if (const auto error = readFile(file_, text)) {
    if (error != std::errc::no_such_file_or_directory) {
      report({DefaultsError::Kind::unreadable, file_, error.message()});
    }
    return;
  }
  auto decoded = decodeDefaults(text);
  if (decoded.values) {
    values_ = std::move(*decoded.values);
    return;
  }
  // The next write would replace the bad file; keep it beside for whoever wants to recover from it.
  auto kept = file_;
  kept += ".corrupt";
  std::error_code error;
  std::filesystem::rename(file_, kept, error);
  report({DefaultsError::Kind::corrupt, file_,
          decoded.problem + (error ? "; could not keep it as " + kept.string() + ": " + error.message()
                                   : "; kept as " + kept.string())});
}

void UserDefaults::report(const DefaultsError& error) const {
  if (onError_) {
    onError_(error);
    return;
  }
  const std::string line = "UserDefaults: " + std::string(kindText(error.kind)) + ": " + error.file.string() +
                           ": " + error.detail + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

template <class T>
std::optional<T> UserDefaults::get(std::string_view key) const {
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return std::nullopt;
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
  std::lock_guard lock(mutex_);
  values_.insert_or_assign(std::string(key), std::move(value));
  ++version_;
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
  std::lock_guard lock(mutex_);
  const auto it = values_.find(key);
  if (it == values_.end()) return;
  values_.erase(it);
  ++version_;
}

bool UserDefaults::synchronize() {
  if (file_.empty()) return true;
  std::error_code error;
  {
    std::lock_guard writing(writeMutex_);
    std::string text;
    std::uint64_t version = 0;
    {
      std::lock_guard lock(mutex_);
      if (version_ == savedVersion_) return true;
      text = encodeDefaults(values_);
      version = version_;
    }
    if (file_.has_parent_path()) std::filesystem::create_directories(file_.parent_path(), error);
    if (!error) error = replaceFile(file_, text);
    if (!error) {
      // Changes made since the snapshot stay pending for the next call.
      std::lock_guard lock(mutex_);
      savedVersion_ = version;
      return true;
    }
  }
  report({DefaultsError::Kind::writeFailed, file_, error.message()});
  return false;
}

}  // namespace platform
