#include "Proxy/VantelleCallback.h"

namespace vantelle {

void sendLogReport(VantelleCallback* host, const std::string& json) {
  if (auto* logs = dynamic_cast<VantelleLogCallback*>(host)) logs->logReportCallback(json);
}

void sendTaggedLog(VantelleCallback* host, const std::string& tag, const std::string& message) {
  if (auto* logs = dynamic_cast<VantelleLogCallback*>(host)) logs->logCallbackWithTag(tag, message);
}

}  // namespace vantelle
