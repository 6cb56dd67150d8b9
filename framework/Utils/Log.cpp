#include "Utils/Log.h"

#include <algorithm>
#include <cstdio>
#include <system_error>

#include "Utils/NumberText.h"
#include "platform/dispatch/DateFormat.h"
#include "platform/dispatch/Executor.h"
#include "platform/dispatch/ProviderSerialQueue.h"
#include "platform/foundation/Device.h"
#include "platform/foundation/Paths.h"

namespace vantelle {

struct Log::Sink {
  std::filesystem::path file;         // the log file; empty: records are dropped
  VendorIdentifier vendorIdentifier;  // the identifier written into each record

  // The whole record for one call, with the time `clock` gives now.
  std::string record(const platform::Clock& clock, std::string_view message, std::string_view key,
                     LogType type, std::string_view sourceFile, std::string_view method,
                     std::int64_t line) const;

  // Appends `text` to the file, creating the file (and its folder) when missing; false when it cannot.
  bool append(const std::string& text) const;
};

namespace {

// `message` without line breaks and spaces, so that one record stays on one line; tabs stay.
std::string stripped(std::string_view message) {
  std::string text(message);
  std::erase_if(text, [](char c) { return c == '\r' || c == '\n' || c == ' '; });
  return text;
}

std::string_view lastPathComponent(std::string_view path) {
  const auto slash = path.rfind('/');
  return slash == std::string_view::npos ? path : path.substr(slash + 1);
}

// The device's vendor identifier, read from the defaults store for the first record and kept for the
// rest: the process's log writes its last records while the process ends, after the defaults store,
// which is made later than the log, has been destroyed. Called on the log's queue only.
Log::VendorIdentifier deviceVendorIdentifier() {
  return [identifier = std::string()]() mutable {
    if (identifier.empty()) {
      try {
        identifier = platform::identifierForVendor();
      } catch (const std::exception&) {  // no random bytes for a new one: the next record tries again
      }
    }
    return identifier;
  };
}

}  // namespace

std::string_view functionName(std::string_view signature) {
  // The name ends where its parameter list opens: the first "(" outside template arguments, not
  // counting the one "operator()" is named with. What follows (qualifiers, "[with T = int]", a
  // lambda's "::<lambda(int)>") is not part of it.
  int depth = 0;
  std::size_t end = 0;
  for (; end < signature.size(); ++end) {
    const char c = signature[end];
    if (c == '<') ++depth;
    if (c == '>') --depth;
    if (c == '(' && depth == 0 && !signature.substr(0, end).ends_with("operator")) break;
  }
  // It starts after the last scope ("::") or the return type (" ") outside template arguments.
  std::string_view name = signature.substr(0, end);
  depth = 0;
  for (std::size_t i = name.size(); i-- > 0;) {
    if (name[i] == '>') ++depth;
    if (name[i] == '<') --depth;
    if (depth == 0 && (name[i] == ':' || name[i] == ' ')) {
      name.remove_prefix(i + 1);
      break;
    }
  }
  return name.substr(0, name.find('<'));  // without its own template arguments
}

std::string_view logTypeWord(LogType type) {
  switch (type) {
    case LogType::info: return "INFO";
    case LogType::warning: return "WARNING";
    case LogType::error: return "ERROR";
    case LogType::debug: return "DEBUG";
  }
  return "INFO";
}

std::string Log::Sink::record(const platform::Clock& clock, std::string_view message, std::string_view key,
                              LogType type, std::string_view sourceFile, std::string_view method,
                              std::int64_t line) const {
  std::string text = "\n\niOS-";
  text.append(logTypeWord(type));
  text.append("-> Time:")
      .append(platform::formatDate(clock.wallNow(), clock.timeZone(), "yyyy.MM.dd HH:mm:ss.SSS"));
  text.append(",UDID:").append(vendorIdentifier());
  text.append(",Username:");
  text.append(",Key:").append(key);
  text.append(",\"Info:{").append(stripped(message)).append("}\"");
  text.append(",File:").append(lastPathComponent(sourceFile));
  text.append(",Func:").append(method);
  text.append(",line:").append(integerText(line));
  return text;
}

bool Log::Sink::append(const std::string& text) const {
  if (file.empty()) return false;
  std::error_code error;
  std::filesystem::create_directories(file.parent_path(), error);
  std::FILE* stream = std::fopen(file.c_str(), "ab");
  if (!stream) return false;
  const bool written = std::fwrite(text.data(), 1, text.size(), stream) == text.size();
  return std::fclose(stream) == 0 && written;
}

Log::Log(std::filesystem::path file, std::shared_ptr<platform::Executor> queue,
         VendorIdentifier vendorIdentifier)
    : Log(std::move(file), [queue = std::move(queue)] { return queue; }, std::move(vendorIdentifier)) {}

Log::Log(std::filesystem::path file, QueueSource queue, VendorIdentifier vendorIdentifier)
    : sink_(std::make_shared<const Sink>(Sink{std::move(file), std::move(vendorIdentifier)})),
      queue_(std::move(queue)) {}

const Log& Log::instance() {
  static const Log log(platform::Paths::shared().caches().empty()
                           ? std::filesystem::path()
                           : platform::Paths::shared().caches() / kFileName,
                       [queue = std::make_shared<platform::ProviderSerialQueue>("saveLogQueue")] {
                         return queue->current();
                       },
                       deviceVendorIdentifier());
  return log;
}

void Log::log(std::string message, std::string key, LogType type, std::source_location where) {
  instance().write(std::move(message), std::move(key), type, where.file_name(),
                   std::string(functionName(where.function_name())), where.line());
}

void Log::log(std::string message, std::string key, LogType type, std::string file, std::string method,
              std::int64_t line) {
  instance().write(std::move(message), std::move(key), type, std::move(file), std::move(method), line);
}

void Log::write(std::string message, std::string key, LogType type, std::string file, std::string method,
                std::int64_t line) const {
  // The task runs on the queue, so the queue's clock outlives it; the sink is shared with the task.
  const auto queue = queue_();
  const platform::Clock* clock = &queue->clock();
  queue->post([sink = sink_, clock, message = std::move(message), key = std::move(key), type,
                file = std::move(file), method = std::move(method), line] {
    try {
      sink->append(sink->record(*clock, message, key, type, file, method, line));
    } catch (const std::exception&) {  // a time the zone rules cannot place: the record is dropped
    }
  });
}

}  // namespace vantelle
