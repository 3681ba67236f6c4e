#include "tcp_socket.h"

#include <chrono>
#include <cstring>

#ifdef _WIN32
#include <winsock2.h>
#include <ws2tcpip.h>
static_assert(sizeof(SOCKET) == sizeof(TcpSocket::Handle), "SOCKET fits TcpSocket::Handle");
#else
#include <arpa/inet.h>
#include <errno.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

namespace {

#ifdef _WIN32
const TcpSocket::Handle kNoSocket = INVALID_SOCKET;
int LastError() { return ::WSAGetLastError(); }
bool InProgress(int error) { return error == WSAEWOULDBLOCK || error == WSAEINPROGRESS; }
bool WouldBlock(int error) { return error == WSAEWOULDBLOCK; }
bool IsRefused(int error) { return error == WSAECONNREFUSED; }
void CloseHandle(TcpSocket::Handle s) { ::closesocket(s); }
bool SetNonBlocking(TcpSocket::Handle s) {
  u_long on = 1;
  return ::ioctlsocket(s, FIONBIO, &on) == 0;
}
#else
const TcpSocket::Handle kNoSocket = -1;
int LastError() { return errno; }
bool InProgress(int error) { return error == EINPROGRESS || error == EINTR; }
bool WouldBlock(int error) { return error == EAGAIN || error == EWOULDBLOCK || error == EINTR; }
bool IsRefused(int error) { return error == ECONNREFUSED; }
void CloseHandle(TcpSocket::Handle s) { ::close(s); }
bool SetNonBlocking(TcpSocket::Handle s) {
  int flags = ::fcntl(s, F_GETFL, 0);
  return flags >= 0 && ::fcntl(s, F_SETFL, flags | O_NONBLOCK | O_CLOEXEC) == 0 &&
         ::fcntl(s, F_SETFD, FD_CLOEXEC) == 0;
}
#endif

#ifdef MSG_NOSIGNAL
const int kSendFlags = MSG_NOSIGNAL;
#else
const int kSendFlags = 0;
#endif

int ToInt(TcpSocket::Handle s) { return static_cast<int>(s); }

}  // namespace

TcpSocket::TcpSocket() : socket_(kNoSocket), waker_(kNoSocket) {
#ifdef _WIN32
  WSADATA data;
  network_started_ = ::WSAStartup(MAKEWORD(2, 2), &data) == 0;
#else
  network_started_ = true;
#endif
  if (network_started_) MakeWaker();
}

TcpSocket::~TcpSocket() {
  CloseSocket();
  if (waker_ != kNoSocket) CloseHandle(waker_);
#ifdef _WIN32
  if (network_started_) ::WSACleanup();
#endif
}

// The waker is a UDP socket bound to a loopback port and connected to itself.
bool TcpSocket::MakeWaker() {
  waker_ = ::socket(AF_INET, SOCK_DGRAM, 0);
  if (waker_ == kNoSocket) return false;
  sockaddr_in address;
  std::memset(&address, 0, sizeof address);
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (!SetNonBlocking(waker_) ||
      ::bind(waker_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::getsockname(waker_, reinterpret_cast<sockaddr*>(&address), &length) != 0 ||
      ::connect(waker_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    CloseHandle(waker_);
    waker_ = kNoSocket;
    return false;
  }
  return true;
}

void TcpSocket::CloseSocket() {
  if (socket_ == kNoSocket) return;
  CloseHandle(socket_);
  socket_ = kNoSocket;
}

void TcpSocket::Cancel() {
  cancelled_.store(true);
  if (waker_ != kNoSocket) ::send(waker_, "x", 1, 0);
}

// Waits until the socket is readable (or writable, or has failed to connect), the waker
// fires or `timeout_ms` pass.
TcpSocket::Ready TcpSocket::Wait(bool for_write, int timeout_ms) {
  if (cancelled_.load()) return Ready::kCancelled;
  fd_set read_set, write_set, error_set;
  FD_ZERO(&read_set);
  FD_ZERO(&write_set);
  FD_ZERO(&error_set);
  FD_SET(waker_, &read_set);
  FD_SET(socket_, for_write ? &write_set : &read_set);
  if (for_write) FD_SET(socket_, &error_set);  // Winsock reports a failed connect here
  timeval timeout;
  timeout.tv_sec = timeout_ms / 1000;
  timeout.tv_usec = (timeout_ms % 1000) * 1000;
  int highest = (ToInt(socket_) > ToInt(waker_) ? ToInt(socket_) : ToInt(waker_)) + 1;
  int count = ::select(highest, &read_set, &write_set, &error_set, &timeout);
  if (cancelled_.load() || FD_ISSET(waker_, &read_set)) return Ready::kCancelled;
  if (count < 0) return WouldBlock(LastError()) ? Ready::kTimeout : Ready::kError;
  return count == 0 ? Ready::kTimeout : Ready::kYes;
}

SocketStatus TcpSocket::Connect(const std::string& host, uint16_t port, int timeout_ms) {
  if (waker_ == kNoSocket) return SocketStatus::kError;
  if (cancelled_.load()) return SocketStatus::kCancelled;
  CloseSocket();
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  const std::string service = std::to_string(port);
  if (::getaddrinfo(host.c_str(), service.c_str(), &hints, &found) != 0 || !found) {
    return SocketStatus::kUnreachable;
  }
  SocketStatus status = SocketStatus::kUnreachable;
  for (addrinfo* a = found; a; a = a->ai_next) {
    status = ConnectOne(a->ai_addr, static_cast<int>(a->ai_addrlen), a->ai_family, timeout_ms);
    if (status == SocketStatus::kOk || status == SocketStatus::kCancelled) break;
  }
  ::freeaddrinfo(found);
  return status;
}

SocketStatus TcpSocket::ConnectOne(const void* address, int address_length, int family,
                                   int timeout_ms) {
  CloseSocket();
  socket_ = ::socket(family, SOCK_STREAM, 0);
  if (socket_ == kNoSocket) return SocketStatus::kError;
  if (!SetNonBlocking(socket_)) return SocketStatus::kError;
  int on = 1;
  ::setsockopt(socket_, IPPROTO_TCP, TCP_NODELAY, reinterpret_cast<const char*>(&on), sizeof on);
  if (::connect(socket_, static_cast<const sockaddr*>(address), address_length) != 0) {
    int error = LastError();
    if (!InProgress(error))
      return IsRefused(error) ? SocketStatus::kRefused : SocketStatus::kUnreachable;
    Ready ready = Wait(true, timeout_ms);
    if (ready == Ready::kCancelled) return SocketStatus::kCancelled;
    if (ready != Ready::kYes) return SocketStatus::kUnreachable;
    int so_error = 0;
    socklen_t length = sizeof so_error;
    ::getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&so_error), &length);
    if (so_error != 0)
      return IsRefused(so_error) ? SocketStatus::kRefused : SocketStatus::kUnreachable;
  }
  return SocketStatus::kOk;
}

SocketStatus TcpSocket::SendAll(const void* data, size_t size, int timeout_ms) {
  const char* bytes = static_cast<const char*>(data);
  while (size > 0) {
    if (cancelled_.load()) return SocketStatus::kCancelled;
    if (socket_ == kNoSocket) return SocketStatus::kClosed;
    int sent = static_cast<int>(::send(socket_, bytes, static_cast<int>(size), kSendFlags));
    if (sent > 0) {
      bytes += sent;
      size -= static_cast<size_t>(sent);
      continue;
    }
    if (!WouldBlock(LastError())) return SocketStatus::kClosed;
    Ready ready = Wait(true, timeout_ms);
    if (ready == Ready::kCancelled) return SocketStatus::kCancelled;
    if (ready == Ready::kTimeout) return SocketStatus::kTimeout;
    if (ready == Ready::kError) return SocketStatus::kError;
  }
  return SocketStatus::kOk;
}

SocketStatus TcpSocket::Receive(void* data, size_t size, size_t* received, int timeout_ms) {
  *received = 0;
  for (;;) {
    if (cancelled_.load()) return SocketStatus::kCancelled;
    if (socket_ == kNoSocket) return SocketStatus::kClosed;
    int got =
        static_cast<int>(::recv(socket_, static_cast<char*>(data), static_cast<int>(size), 0));
    if (got > 0) {
      *received = static_cast<size_t>(got);
      return SocketStatus::kOk;
    }
    if (got == 0 || !WouldBlock(LastError())) return SocketStatus::kClosed;
    Ready ready = Wait(false, timeout_ms);
    if (ready == Ready::kCancelled) return SocketStatus::kCancelled;
    if (ready == Ready::kTimeout) return SocketStatus::kTimeout;
    if (ready == Ready::kError) return SocketStatus::kError;
  }
}
