#include "http_client.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>

namespace webtest {

int ConnectLoopback(unsigned short port, const char* source) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  if (source) {
    sockaddr_in from{};
    from.sin_family = AF_INET;
    if (inet_pton(AF_INET, source, &from.sin_addr) != 1 ||
        bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0) {
      close(fd);
      return -1;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return -1;
  }
  return fd;
}

RawReply Exchange(const std::string& request, int timeout_ms, unsigned short port) {
  return ExchangeFrom(nullptr, request, timeout_ms, port);
}

RawReply ExchangeFrom(const char* source, const std::string& request, int timeout_ms,
                      unsigned short port) {
  RawReply r;
  const int fd = ConnectLoopback(port, source);
  if (fd < 0) return r;
  r.connected = true;
  size_t sent = 0;
  while (sent < request.size()) {
    ssize_t n = send(fd, request.data() + sent, request.size() - sent, MSG_NOSIGNAL);
    if (n <= 0) break;  // the server may close early (an oversized body)
    sent += static_cast<size_t>(n);
  }
  auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeout_ms);
  char buf[65536];
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        end - std::chrono::steady_clock::now());
    if (left.count() <= 0) break;
    pollfd p{fd, POLLIN, 0};
    if (poll(&p, 1, static_cast<int>(left.count())) <= 0) break;
    ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n <= 0) {
      r.closed = true;
      break;
    }
    r.bytes.append(buf, static_cast<size_t>(n));
  }
  close(fd);
  return r;
}

std::string PostText(const std::string& path, const std::string& body, const std::string& headers) {
  return "POST " + path + " HTTP/1.1\r\nHost: camera\r\n" + headers +
         "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
}

std::string GetText(const std::string& path, const std::string& headers) {
  return "GET " + path + " HTTP/1.1\r\nHost: camera\r\nConnection: close\r\n" + headers + "\r\n";
}

std::string BodyOf(const std::string& reply) {
  size_t pos = reply.find("\r\n\r\n");
  return pos == std::string::npos ? std::string() : reply.substr(pos + 4);
}

std::string CookieLine(const std::string& reply) {
  size_t pos = reply.find("korvane_parking=");
  if (pos == std::string::npos) return "";
  size_t end = reply.find_first_of(" ;\r", pos);
  return "Cookie: " + reply.substr(pos, end - pos) + "\r\nX-Parkcam-Page: 1\r\n";
}

}  // namespace webtest
