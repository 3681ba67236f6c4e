#include "http_post.h"

#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "clock.h"

namespace forwarder {

namespace {

std::string Failed(const char* what) { return std::string(what) + ": " + strerror(errno); }

// Waits until `fd` is ready for `events` or the deadline passes.
bool WaitReady(int fd, short events, int64_t deadline, std::string* error) {
  for (;;) {
    const int64_t left = deadline - platform::MonotonicMs();
    if (left <= 0) {
      *error = "timed out";
      return false;
    }
    struct pollfd p = {fd, events, 0};
    const int n = poll(&p, 1, static_cast<int>(left));
    if (n > 0) return true;
    if (n < 0 && errno != EINTR) {
      *error = Failed("poll");
      return false;
    }
  }
}

bool Connect(int fd, const std::string& host, uint16_t port, int64_t deadline, std::string* error) {
  struct sockaddr_in addr;
  memset(&addr, 0, sizeof addr);
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  if (inet_pton(AF_INET, host.c_str(), &addr.sin_addr) != 1) {
    *error = "not an IPv4 address: " + host;
    return false;
  }
  if (connect(fd, reinterpret_cast<struct sockaddr*>(&addr), sizeof addr) == 0) return true;
  if (errno != EINPROGRESS) {
    *error = Failed("connect");
    return false;
  }
  if (!WaitReady(fd, POLLOUT, deadline, error)) return false;
  int so_error = 0;
  socklen_t len = sizeof so_error;
  if (getsockopt(fd, SOL_SOCKET, SO_ERROR, &so_error, &len) != 0) {
    *error = Failed("getsockopt");
    return false;
  }
  if (so_error != 0) {
    errno = so_error;
    *error = Failed("connect");
    return false;
  }
  return true;
}

bool SendAll(int fd, const std::string& data, int64_t deadline, std::string* error) {
  size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = send(fd, data.data() + done, data.size() - done, MSG_NOSIGNAL);
    if (n > 0) {
      done += static_cast<size_t>(n);
    } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
      *error = Failed("send");
      return false;
    } else if (!WaitReady(fd, POLLOUT, deadline, error)) {
      return false;
    }
  }
  return true;
}

bool ReadAll(int fd, int64_t deadline, std::string* out, std::string* error) {
  char buf[4096];
  for (;;) {
    const ssize_t n = recv(fd, buf, sizeof buf, 0);
    if (n > 0) {
      out->append(buf, static_cast<size_t>(n));
    } else if (n == 0) {
      return true;
    } else if (errno != EAGAIN && errno != EINTR) {
      *error = Failed("recv");
      return false;
    } else if (!WaitReady(fd, POLLIN, deadline, error)) {
      return false;
    }
  }
}

// "HTTP/1.x NNN ..." then the header, a blank line and the body.
void ParseReply(const std::string& raw, HttpReply* reply) {
  int status = 0;
  if (raw.compare(0, 5, "HTTP/") != 0 || sscanf(raw.c_str(), "HTTP/%*s %3d", &status) != 1) {
    reply->error = "reply is not HTTP";
    return;
  }
  reply->status = status;
  const size_t end = raw.find("\r\n\r\n");
  if (end != std::string::npos) reply->body = raw.substr(end + 4);
}

}  // namespace

HttpReply HttpPost(const std::string& host, uint16_t port, const std::string& path,
                   const std::string& body, int timeout_ms) {
  HttpReply reply;
  const int64_t deadline = platform::MonotonicMs() + timeout_ms;
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    reply.error = Failed("socket");
    return reply;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  const std::string request =
      "POST " + path + " HTTP/1.0\r\nHost: " + host +
      "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(body.size()) +
      "\r\n\r\n" + body;
  std::string raw;
  if (Connect(fd, host, port, deadline, &reply.error) &&
      SendAll(fd, request, deadline, &reply.error) && ReadAll(fd, deadline, &raw, &reply.error)) {
    ParseReply(raw, &reply);
  }
  close(fd);
  return reply;
}

}  // namespace forwarder
