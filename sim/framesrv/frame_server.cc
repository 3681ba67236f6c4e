#include "frame_server.h"

#include <arpa/inet.h>
#include <errno.h>
#include <netinet/in.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

#include "clock.h"

namespace {

constexpr size_t kHeader = 8;
constexpr uint32_t kMaxPayload = 4096;

// Polls `fd` for input; the remaining time is taken from `deadline` (-1: none).
bool WaitReadable(int fd, int64_t deadline) {
  while (true) {
    int timeout = -1;
    if (deadline >= 0) {
      const int64_t left = deadline - platform::MonotonicMs();
      timeout = left > 0 ? static_cast<int>(left) : 0;
    }
    pollfd p = {fd, POLLIN, 0};
    const int n = poll(&p, 1, timeout);
    if (n > 0) return true;
    if (n == 0) return false;
    if (errno != EINTR) return false;
  }
}

}  // namespace

FrameServer::~FrameServer() { Close(); }

bool FrameServer::Listen() {
  listen_fd_ = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (listen_fd_ < 0) {
    fprintf(stderr, "framesrv: socket: %s\n", strerror(errno));
    return false;
  }
  int one = 1;
  setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in addr = {};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port_);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0 ||
      listen(listen_fd_, 4) != 0) {
    fprintf(stderr, "framesrv: listen on 127.0.0.1:%u: %s\n", port_, strerror(errno));
    close(listen_fd_);
    listen_fd_ = -1;
    return false;
  }
  return true;
}

bool FrameServer::Accept(int timeout_ms) {
  if (listen_fd_ < 0) return false;
  const int64_t deadline = timeout_ms < 0 ? -1 : platform::MonotonicMs() + timeout_ms;
  if (!WaitReadable(listen_fd_, deadline)) return false;
  const int fd = accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
  if (fd < 0) return false;
  CloseClient();
  client_ = fd;
  return true;
}

std::vector<uint8_t> FrameServer::Frame(uint16_t type, const void* payload, size_t length) {
  std::vector<uint8_t> out = {'K',
                              'X',
                              static_cast<uint8_t>(type >> 8),
                              static_cast<uint8_t>(type),
                              static_cast<uint8_t>(length >> 24),
                              static_cast<uint8_t>(length >> 16),
                              static_cast<uint8_t>(length >> 8),
                              static_cast<uint8_t>(length)};
  const uint8_t* bytes = static_cast<const uint8_t*>(payload);
  for (size_t i = 0; i < length; ++i) out.push_back(bytes[i]);
  return out;
}

bool FrameServer::SendMessage(uint16_t type, const void* payload, size_t length) {
  const std::vector<uint8_t> bytes = Frame(type, payload, length);
  return SendBytes(bytes.data(), bytes.size());
}

bool FrameServer::SendBytes(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  while (length > 0 && client_ >= 0) {
    const ssize_t n = send(client_, p, length, MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    length -= static_cast<size_t>(n);
  }
  return length == 0;
}

FrameServer::RecvResult FrameServer::TakeMessage(KxMessage* out) {
  if (in_.size() >= 1 && in_[0] != 'K') return RecvResult::kInvalid;
  if (in_.size() >= 2 && in_[1] != 'X') return RecvResult::kInvalid;
  if (in_.size() < kHeader) return RecvResult::kTimeout;
  const uint32_t length = (static_cast<uint32_t>(in_[4]) << 24) |
                          (static_cast<uint32_t>(in_[5]) << 16) |
                          (static_cast<uint32_t>(in_[6]) << 8) | in_[7];
  if (length > kMaxPayload) return RecvResult::kInvalid;
  if (in_.size() < kHeader + length) return RecvResult::kTimeout;
  out->type = static_cast<uint16_t>((in_[2] << 8) | in_[3]);
  out->payload.assign(in_.begin() + kHeader, in_.begin() + kHeader + length);
  in_.erase(in_.begin(), in_.begin() + kHeader + length);
  return RecvResult::kMessage;
}

FrameServer::RecvResult FrameServer::Receive(KxMessage* out, int timeout_ms) {
  const int64_t deadline = timeout_ms < 0 ? -1 : platform::MonotonicMs() + timeout_ms;
  while (true) {
    const RecvResult r = TakeMessage(out);
    if (r != RecvResult::kTimeout) return r;
    if (client_ < 0) return RecvResult::kClosed;
    if (!WaitReadable(client_, deadline)) return RecvResult::kTimeout;
    uint8_t buf[4096];
    const ssize_t n = recv(client_, buf, sizeof buf, 0);
    if (n < 0 && (errno == EINTR || errno == EAGAIN)) continue;
    if (n <= 0) {
      CloseClient();
      return RecvResult::kClosed;
    }
    in_.insert(in_.end(), buf, buf + n);
  }
}

void FrameServer::CloseClient() {
  if (client_ >= 0) close(client_);
  client_ = -1;
  in_.clear();
}

void FrameServer::Close() {
  CloseClient();
  if (listen_fd_ >= 0) close(listen_fd_);
  listen_fd_ = -1;
}
