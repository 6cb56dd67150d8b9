#pragma once

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <variant>

#include "platform/dispatch/Executor.h"
#include "platform/dispatch/ProviderSerialQueue.h"
#include "platform/foundation/Error.h"

namespace platform {

// An HTTP answer.
struct HttpResponse {
  long statusCode = 0;  // e.g. 200, 404
  std::string body;     // the bytes received, possibly none
};

// How a session talks to servers. Peers are always verified: the certificate chain against the
// trusted authorities and the host name against the certificate.
struct UrlSessionConfiguration {
  std::chrono::seconds timeout{30};          // the longest a whole request may take
  long maximumRedirects = 5;                 // redirects followed, each to HTTPS only
  std::size_t maximumBodyBytes = 1 << 20;    // a longer body fails the request
  std::filesystem::path trustedAuthorities;  // PEM file of the authorities to trust; empty: the system's
};

// Loads URLs as the phone's URL session does, with libcurl, over HTTPS only. Requests run one after
// another on the session's own serial queue, where their completions are called too; the queue comes
// from the queue provider in use when a request is made (ProviderSerialQueue).
class UrlSession {
 public:
  // The domain of the errors a request reports; the code is libcurl's.
  static constexpr const char* kErrorDomain = "UrlSession";

  // A request's outcome: the response (whatever its status) or the transport error.
  using Result = std::variant<HttpResponse, Error>;
  using Completion = std::function<void(Result)>;

  // A session with its own queue.
  explicit UrlSession(UrlSessionConfiguration configuration = {});
  ~UrlSession();
  UrlSession(const UrlSession&) = delete;
  UrlSession& operator=(const UrlSession&) = delete;

  // The process's session with the default configuration, created on first use.
  static UrlSession& shared();

  // GETs `url` and calls `completion` with the outcome on the session's queue. Returns at once.
  // A URL that is not HTTPS fails as a transport error.
  void get(std::string url, Completion completion);

 private:
  static Result perform(const UrlSessionConfiguration& configuration, const std::string& url);

  const UrlSessionConfiguration configuration_;  // fixed for the session's life
  ProviderSerialQueue queue_;                    // runs the requests and their completions
};

}  // namespace platform
