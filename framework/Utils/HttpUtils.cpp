#include "Utils/HttpUtils.h"

#include <charconv>
#include <stdexcept>

namespace vantelle {

void HttpUtils::fetchConfig(std::string url, std::function<void(FetchResult)> completion,
                            platform::UrlSession& session) {
  if (!completion) throw std::invalid_argument("HttpUtils::fetchConfig: empty completion");
  session.get(std::move(url), [completion = std::move(completion)](platform::UrlSession::Result result) {
    if (auto* error = std::get_if<platform::Error>(&result)) return completion(std::move(*error));
    auto& response = std::get<platform::HttpResponse>(result);
    if (response.statusCode < 200 || response.statusCode > 299) {
      char digits[24];
      const auto end = std::to_chars(digits, digits + sizeof digits, response.statusCode).ptr;
      return completion(platform::Error{kErrorDomain, response.statusCode,
                                        "HTTP status " + std::string(digits, end)});
    }
    if (response.body.empty()) return completion(platform::Error{kErrorDomain, -1, "Empty Data"});
    completion(std::move(response.body));
  });
}

}  // namespace vantelle
