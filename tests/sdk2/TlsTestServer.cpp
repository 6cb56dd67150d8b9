#include "TlsTestServer.h"

#include <cstdlib>
#include <stdexcept>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

namespace sdk2_test {
namespace {

void run(const std::string& command) {
  if (std::system((command + " >/dev/null 2>&1").c_str()) != 0) throw std::runtime_error("failed: " + command);
}

}  // namespace

TlsTestServer::TlsTestServer() {
  const std::string dir = folder_.path().string();
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  run("openssl req -x509 " + key + " -keyout '" + dir + "/ca.key' -out '" + dir +
      "/ca.pem' -days 1 -subj '/CN=Vantelle Test Authority' -addext basicConstraints=critical,CA:TRUE"
      " -addext keyUsage=critical,keyCertSign,cRLSign");
  run("openssl req " + key + " -keyout '" + dir + "/server.key' -out '" + dir + "/server.csr' -subj '/CN=127.0.0.1'");
  {
    std::FILE* extensions = std::fopen((folder_ / "server.ext").c_str(), "w");
    if (!extensions) throw std::runtime_error("cannot write server.ext");
    std::fputs("subjectAltName=IP:127.0.0.1\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n", extensions);
    std::fclose(extensions);
  }
  run("openssl x509 -req -in '" + dir + "/server.csr' -CA '" + dir + "/ca.pem' -CAkey '" + dir +
      "/ca.key' -CAcreateserial -out '" + dir + "/server.pem' -days 1 -extfile '" + dir + "/server.ext'");

  server_ = std::make_unique<httplib::SSLServer>((folder_ / "server.pem").c_str(), (folder_ / "server.key").c_str());
  if (!server_->is_valid()) throw std::runtime_error("the TLS server cannot start");
  server_->set_payload_max_length(4096);
  server_->set_read_timeout(5, 0);
  server_->set_keep_alive_max_count(1);
  port_ = server_->bind_to_any_port("127.0.0.1");
  if (port_ <= 0) throw std::runtime_error("no port for the TLS server");
  // The socket already listens: requests made before the loop starts wait in its backlog.
  thread_ = std::thread([this] { server_->listen_after_bind(); });
}

TlsTestServer::~TlsTestServer() {
  server_->stop();
  thread_.join();
}

std::string TlsTestServer::url(const std::string& path) const {
  return "https://127.0.0.1:" + std::to_string(port_) + path;
}

int closedPort() {
  const int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
    throw std::runtime_error("no free port");
  }
  ::close(fd);  // bound but never listening: connections are refused from now on
  return ntohs(address.sin_port);
}

}  // namespace sdk2_test
