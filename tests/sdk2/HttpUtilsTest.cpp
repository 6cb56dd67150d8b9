#include <optional>
#include <string>

#include <gtest/gtest.h>

#include "TlsTestServer.h"
#include "Utils/HttpUtils.h"
#include "VirtualQueues.h"

namespace vantelle {
namespace {

using platform::Error;

class HttpUtilsTest : public sdk2_test::VirtualQueuesTest {
 protected:
  static sdk2_test::TlsTestServer* server;

  // One server for the suite: making its authority and certificate is the slow part.
  static void SetUpTestSuite() {
    server = new sdk2_test::TlsTestServer;
    auto& routes = server->routes();
    routes.Get("/ovra-app/flow_stitch_settings.json", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(R"({"default":{}})", "application/json");
    });
    routes.Get("/empty", [](const httplib::Request&, httplib::Response& response) { response.status = 200; });
    routes.Get("/missing", [](const httplib::Request&, httplib::Response& response) {
      response.status = 404;
      response.set_content("not here", "text/plain");
    });
    routes.Get("/moved", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(server->url("/ovra-app/flow_stitch_settings.json"));
    });
    routes.Get("/downgrade", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect("http://127.0.0.1:1/ovra-app/flow_stitch_settings.json");
    });
    routes.Get("/loop", [](const httplib::Request&, httplib::Response& response) {
      response.set_redirect(server->url("/loop"));
    });
    routes.Get("/huge", [](const httplib::Request&, httplib::Response& response) {
      response.set_content(std::string((1 << 20) + 1, 'x'), "text/plain");
    });
  }
  static void TearDownTestSuite() { delete server; }

  platform::UrlSession trusting{{.trustedAuthorities = server->authority()}};

  HttpUtils::FetchResult fetch(const std::string& url, platform::UrlSession& session) {
    std::optional<HttpUtils::FetchResult> result;
    HttpUtils::fetchConfig(url, [&](HttpUtils::FetchResult r) { result = std::move(r); }, session);
    queues->drain();  // the session's queue runs the transfer and the completion
    EXPECT_TRUE(result.has_value());
    return result.value_or(Error{});
  }

  HttpUtils::FetchResult fetch(const std::string& path) { return fetch(server->url(path), trusting); }
};

sdk2_test::TlsTestServer* HttpUtilsTest::server = nullptr;

TEST_F(HttpUtilsTest, TheBodyOfASuccessfulAnswerIsTheSettings) {
  EXPECT_EQ(fetch("/ovra-app/flow_stitch_settings.json"), HttpUtils::FetchResult(R"({"default":{}})"));
  EXPECT_EQ(fetch("/moved"), HttpUtils::FetchResult(R"({"default":{}})"));
}

TEST_F(HttpUtilsTest, AnswersThatAreNotSettingsAreErrors) {
  EXPECT_EQ(fetch("/empty"), HttpUtils::FetchResult(Error{"FlowStitchConfig", -1, "Empty Data"}));
  EXPECT_EQ(fetch("/missing"), HttpUtils::FetchResult(Error{"FlowStitchConfig", 404, "HTTP status 404"}));
}

TEST_F(HttpUtilsTest, TransportFailuresPassTheSessionsError) {
  const struct {
    const char* name;
    std::string url;
    bool trusted;
    long code;  // libcurl's
  } cases[] = {
      {"untrusted certificate", server->url("/ovra-app/flow_stitch_settings.json"), false, 60},
      {"refused connection", "https://127.0.0.1:" + std::to_string(sdk2_test::closedPort()) + "/", true, 7},
      {"plain HTTP", "http://127.0.0.1:1/ovra-app/flow_stitch_settings.json", true, 1},
      {"redirect to plain HTTP", server->url("/downgrade"), true, 1},
      {"endless redirects", server->url("/loop"), true, 47},
      {"body over 1 MiB", server->url("/huge"), true, 63},
  };
  platform::UrlSession systemTrust;
  for (const auto& c : cases) {
    const auto result = fetch(c.url, c.trusted ? trusting : systemTrust);
    const auto* error = std::get_if<Error>(&result);
    ASSERT_NE(error, nullptr) << c.name;
    EXPECT_EQ(error->domain, "UrlSession") << c.name;
    EXPECT_EQ(error->code, c.code) << c.name << ": " << error->localizedDescription;
    EXPECT_FALSE(error->localizedDescription.empty()) << c.name;
  }
}

}  // namespace
}  // namespace vantelle
