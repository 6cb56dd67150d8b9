#pragma once

#include <string>

namespace platform {

// A failure as the phone platform reports one: a domain naming who failed, a code within that
// domain and a text for people.
struct Error {
  std::string domain;                // e.g. "RecordingManager", "FlowStitchConfig", "UrlSession"
  long code = 0;                     // meaning depends on the domain
  std::string localizedDescription;  // what went wrong, for people

  friend bool operator==(const Error&, const Error&) = default;
};

}  // namespace platform
