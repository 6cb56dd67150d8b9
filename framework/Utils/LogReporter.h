#pragma once

#include <concepts>
#include <functional>
#include <map>
#include <mutex>
#include <string>

#include <nlohmann/json.hpp>

#include "Model/StitchingLog.h"

namespace vantelle {

// A value with a JSON form of its own, such as CameraConfig: toJson(value) found beside its type.
template <class T>
concept JsonEncodable = requires(const T& value) {
  { toJson(value) } -> std::convertible_to<nlohmann::json>;
};

// A value known only by its text description: description(value) found beside its type.
template <class T>
concept Describable = requires(const T& value) {
  { description(value) } -> std::convertible_to<std::string>;
};

// A value a tagged report can carry: a JSON value, or a value with a JSON form or a description.
template <class T>
concept ReportableValue =
    std::constructible_from<nlohmann::json, const T&> || JsonEncodable<T> || Describable<T>;

// One parameter of a tagged report, turned into the JSON value the report carries.
class ReportValue {
 public:
  // A JSON value (text, number, boolean, null, array or object) is carried as it is; a value that encodes
  // itself as its JSON form; any other value as its description.
  template <ReportableValue T>
  ReportValue(const T& value) : json_(reportJson(value)) {}

  // The JSON value the report carries.
  const nlohmann::json& json() const { return json_; }

 private:
  template <class T>
  static nlohmann::json reportJson(const T& value) {
    if constexpr (std::constructible_from<nlohmann::json, const T&>) {
      return describingNonFinite(nlohmann::json(value));
    } else if constexpr (JsonEncodable<T>) {
      return describingNonFinite(toJson(value));
    } else {
      return std::string(description(value));
    }
  }

  // JSON has no NaN or infinity: a value holding one is carried as its description instead, a text
  // written like its JSON with such numbers spelled "nan", "inf" or "-inf".
  static nlohmann::json describingNonFinite(nlohmann::json value);

  nlohmann::json json_;
};

// A tagged report's parameters by name.
using ReportParameters = std::map<std::string, ReportValue>;

// Passes the framework's event reports to the host: stitching events as JSON text through
// onLogReported, tagged reports (JSON or plain text) through onTaggedLog. Reports go nowhere while a
// callback is unset. Callbacks run on the reporting thread; setting one while reports are sent from
// other threads is safe.
class LogReporter {
 public:
  using LogReported = std::function<void(const std::string& json)>;
  using TaggedLog = std::function<void(const std::string& tag, const std::string& message)>;

  LogReporter() = default;
  LogReporter(const LogReporter&) = delete;
  LogReporter& operator=(const LogReporter&) = delete;

  // The process's reporter, created on first use.
  static LogReporter& shared();

  // Sets (or, with an empty callback, clears) where event texts go.
  void setOnLogReported(LogReported callback);

  // Sets (or clears) where tagged reports go.
  void setOnTaggedLog(TaggedLog callback);

  // Sends `message` under `tag` as it is (a plain text, e.g. "FlowStitch quit"); nothing while unset.
  void onTaggedLog(const std::string& tag, const std::string& message) const;

  // Sends {"log_event": <event text>, "log_message": <the message's JSON as a string>}, after writing
  // "Log Reported: " and the text to the console. A message that cannot be written as JSON (a NaN
  // threshold, a text that is not UTF-8) drops the event silently.
  void log(const StitchingLog& log) const;

  // Sends `parameters` as one JSON object text under `tag`; when that cannot be written (a text that is
  // not UTF-8) a description of them with such bytes replaced is sent instead.
  void report(const std::string& tag, const ReportParameters& parameters) const;

 private:
  mutable std::mutex mutex_;  // guards the two callbacks; they are copied out and called unlocked
  LogReported onLogReported_;
  TaggedLog onTaggedLog_;
};

}  // namespace vantelle
