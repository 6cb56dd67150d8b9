#pragma once

#include <functional>
#include <string>
#include <variant>

#include "platform/foundation/Error.h"
#include "platform/net/UrlSession.h"

namespace vantelle {

// The one plain GET of the framework: the flow capture's remote device settings.
class HttpUtils {
 public:
  HttpUtils() = delete;

  // The domain of the errors fetchConfig makes itself.
  static constexpr const char* kErrorDomain = "FlowStitchConfig";

  // The body of a successful answer, or why there is none.
  using FetchResult = std::variant<std::string, platform::Error>;

  // GETs `url` (HTTPS only) with `session` and completes on the session's queue: the body of a 2xx
  // answer; a "FlowStitchConfig" error with code -1 and "Empty Data" when that body is empty, or with
  // the HTTP status as code for any other status; the session's error when the transfer failed.
  static void fetchConfig(std::string url, std::function<void(FetchResult)> completion,
                          platform::UrlSession& session = platform::UrlSession::shared());
};

}  // namespace vantelle
