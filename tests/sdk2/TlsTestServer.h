#pragma once

#include <filesystem>
#include <string>
#include <thread>

#include <httplib.h>

#include "foundation/TempFolder.h"

namespace sdk2_test {

// An HTTPS server on 127.0.0.1 with a certificate signed by a certificate authority made for this
// server alone. Requests are small and short-lived; the server stops at destruction.
class TlsTestServer {
 public:
  // Makes the authority and the certificate, then listens on a free port.
  TlsTestServer();
  ~TlsTestServer();
  TlsTestServer(const TlsTestServer&) = delete;
  TlsTestServer& operator=(const TlsTestServer&) = delete;

  // Routes are added before the first request.
  httplib::Server& routes() { return *server_; }

  // "https://127.0.0.1:<port>" followed by `path`.
  std::string url(const std::string& path) const;

  // The PEM file of the authority that signed the server's certificate.
  std::filesystem::path authority() const { return folder_ / "ca.pem"; }

 private:
  platform::test::TempFolder folder_;
  std::unique_ptr<httplib::SSLServer> server_;
  int port_ = 0;
  std::thread thread_;
};

// A port on 127.0.0.1 where nothing listens.
int closedPort();

}  // namespace sdk2_test
