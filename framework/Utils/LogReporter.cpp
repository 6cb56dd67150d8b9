#include "Utils/LogReporter.h"

#include <cmath>

#include "Utils/Console.h"
#include "Utils/JsonCoding.h"
#include "Utils/NumberText.h"

namespace vantelle {
namespace {

void spellNonFinite(nlohmann::json& value) {
  if (value.is_number_float() && !std::isfinite(value.get<double>())) {
    value = doubleText(value.get<double>());
  } else if (value.is_structured()) {
    for (auto& member : value) spellNonFinite(member);
  }
}

}  // namespace

nlohmann::json ReportValue::describingNonFinite(nlohmann::json value) {
  if (!firstNonFiniteNumber(value)) return value;
  spellNonFinite(value);
  return value.is_string()
             ? value
             : nlohmann::json(value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

LogReporter& LogReporter::shared() {
  static LogReporter reporter;
  return reporter;
}

void LogReporter::setOnLogReported(LogReported callback) {
  std::lock_guard lock(mutex_);
  onLogReported_ = std::move(callback);
}

void LogReporter::setOnTaggedLog(TaggedLog callback) {
  std::lock_guard lock(mutex_);
  onTaggedLog_ = std::move(callback);
}

void LogReporter::onTaggedLog(const std::string& tag, const std::string& message) const {
  TaggedLog callback;
  {
    std::lock_guard lock(mutex_);
    callback = onTaggedLog_;
  }
  if (callback) callback(tag, message);
}

void LogReporter::log(const StitchingLog& log) const {
  const auto message = writeJson(toJson(log.message));
  if (!message.text) return;
  const auto event = writeJson({{"log_event", rawValue(log.event)}, {"log_message", *message.text}});
  if (!event.text) return;
  printLine("Log Reported: " + *event.text);
  LogReported callback;
  {
    std::lock_guard lock(mutex_);
    callback = onLogReported_;
  }
  if (callback) callback(*event.text);
}

void LogReporter::report(const std::string& tag, const ReportParameters& parameters) const {
  auto object = nlohmann::json::object();
  for (const auto& [name, value] : parameters) object[name] = value.json();
  const auto text = writeJson(object);
  onTaggedLog(tag,
              text.text ? *text.text : object.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace));
}

}  // namespace vantelle
