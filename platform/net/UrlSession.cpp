/*
 * Turns each request into a task on a serial queue, where one blocking libcurl transfer runs and
 * its outcome goes straight to the completion on the same thread. The body gathers in a Body on
 * the stack, which receive fills and caps. A finished transfer becomes a response whatever its
 * HTTP status; a failed one becomes an Error.
 */
#include "platform/net/UrlSession.h"

#include <mutex>
#include <stdexcept>

#include <curl/curl.h>


namespace platform {
namespace {

// libcurl's global set-up is not thread-safe; it runs once, before the first handle.
void initialiseCurl() {
  // If the set-up throws, the flag stays unset and the next session to be constructed tries again.
  static std::once_flag once;
  std::call_once(once, [] {
    if (curl_global_init(CURL_GLOBAL_DEFAULT) != CURLE_OK) throw std::runtime_error("libcurl cannot start");
  });
}

struct Body {
  std::string bytes;      // received so far
  std::size_t limit = 0;  // the most accepted
  bool tooLong = false;   // the limit was passed
};

// A response may arrive in many chunks. With a limit of 10 and 8 bytes held, a chunk of 2 is
// taken, but a chunk of 3 is refused whole.
std::size_t receive(char* data, std::size_t size, std::size_t count, void* user) {
  auto& body = *static_cast<Body*>(user);
  const std::size_t bytes = size * count;
  if (body.bytes.size() + bytes > body.limit) {
    body.tooLong = true;
    return 0;  // stops the transfer with CURLE_WRITE_ERROR
  }
  body.bytes.append(data, bytes);
  return bytes;
}

}  // namespace

UrlSession::UrlSession(UrlSessionConfiguration configuration)
    : configuration_(std::move(configuration)), queue_("com.vantelle.urlsession") {
  initialiseCurl();
}

UrlSession::~UrlSession() = default;

UrlSession& UrlSession::shared() {
  static UrlSession session;
  return session;
}

void UrlSession::get(std::string url, Completion completion) {
  // Checked on the caller's thread, because an empty std::function would otherwise throw only
  // later, on the queue.
  if (!completion) throw std::invalid_argument("UrlSession::get: empty completion");
  // The task carries its own copy of the settings: a queue shared with others may run it late.
  queue_.current()->post([configuration = configuration_, url = std::move(url), completion = std::move(completion)] {
    completion(perform(configuration, url));
  });
}

UrlSession::Result UrlSession::perform(const UrlSessionConfiguration& configuration, const std::string& url) {
  const std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> handle(curl_easy_init(), &curl_easy_cleanup);
  if (!handle) return Error{kErrorDomain, CURLE_FAILED_INIT, "No transfer could be set up"};
  CURL* curl = handle.get();
  // libcurl keeps plain pointers to body and detail, so both must outlive the transfer.
  Body body{{}, configuration.maximumBodyBytes, false};
  char detail[CURL_ERROR_SIZE] = {};

  curl_easy_setopt(curl, CURLOPT_URL, url.c_str());
  curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "https");
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, configuration.maximumRedirects);
  // Seconds become milliseconds: 30 gives 30000.
  curl_easy_setopt(curl, CURLOPT_TIMEOUT_MS, static_cast<long>(configuration.timeout.count() * 1000));
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);  // several threads; no SIGALRM for time-outs
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  if (!configuration.trustedAuthorities.empty()) {
    curl_easy_setopt(curl, CURLOPT_CAINFO, configuration.trustedAuthorities.c_str());
  }
  // Ends the transfer early when the server announces too long a body; receive catches those whose
  // length is not known beforehand.
  curl_easy_setopt(curl, CURLOPT_MAXFILESIZE_LARGE, static_cast<curl_off_t>(configuration.maximumBodyBytes));
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &receive);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &body);
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, detail);

  const CURLcode rc = curl_easy_perform(curl);
  // Both ways of passing the limit report the same code; a refusal by receive would otherwise
  // surface as a write error.
  if (body.tooLong || rc == CURLE_FILESIZE_EXCEEDED) {
    return Error{kErrorDomain, CURLE_FILESIZE_EXCEEDED,
                 "The response body is longer than " + std::to_string(configuration.maximumBodyBytes) + " bytes"};
  }
  if (rc != CURLE_OK) {
    std::string description = curl_easy_strerror(rc);
    if (detail[0] != '\0') description += std::string(": ") + detail;
    return Error{kErrorDomain, rc, std::move(description)};
  }
  long status = 0;
  curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status);
  return HttpResponse{status, std::move(body.bytes)};
}

}  // namespace platform
