#include "physical_socket.h"

#include <errno.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include "physical_socket_server.h"

namespace ipc_conn {

namespace {

bool IsBlockingError(int error) { return error == EAGAIN || error == EINPROGRESS; }

bool TranslateOption(Socket::Option opt, int* level, int* name) {
  switch (opt) {
    case Socket::OPT_DONTFRAGMENT:
      *level = IPPROTO_IP;
      *name = IP_MTU_DISCOVER;
      return true;
    case Socket::OPT_RCVBUF:
      *level = SOL_SOCKET;
      *name = SO_RCVBUF;
      return true;
    case Socket::OPT_SNDBUF:
      *level = SOL_SOCKET;
      *name = SO_SNDBUF;
      return true;
    case Socket::OPT_NODELAY:
      *level = IPPROTO_TCP;
      *name = TCP_NODELAY;
      return true;
  }
  return false;
}

}  // namespace

PhysicalSocket::PhysicalSocket(PhysicalSocketServer* server, int fd)
    : server_(server), fd_(fd), state_(fd == -1 ? CS_CLOSED : CS_CONNECTED) {
  if (fd_ != -1) {
    int type = SOCK_STREAM;
    socklen_t len = sizeof type;
    if (getsockopt(fd_, SOL_SOCKET, SO_TYPE, &type, &len) == 0) udp_ = (type == SOCK_DGRAM);
    enabled_events_ = DE_READ | DE_WRITE;
  }
}

PhysicalSocket::~PhysicalSocket() { PhysicalSocket::Close(); }

void PhysicalSocket::UpdateLastError(long result) { error_ = result < 0 ? errno : 0; }

bool PhysicalSocket::Create(int family, int type) {
  Close();
  fd_ = socket(family, type | SOCK_CLOEXEC, 0);
  UpdateLastError(fd_);
  udp_ = (type == SOCK_DGRAM);
  if (udp_) enabled_events_ = DE_READ | DE_WRITE;
  return fd_ != -1;
}

SocketAddress PhysicalSocket::GetLocalAddress() const {
  sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  SocketAddress out;
  if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    SocketAddress::FromSockAddr(addr, &out);
  }
  return out;
}

SocketAddress PhysicalSocket::GetRemoteAddress() const {
  sockaddr_storage addr = {};
  socklen_t len = sizeof addr;
  SocketAddress out;
  if (getpeername(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0) {
    SocketAddress::FromSockAddr(addr, &out);
  }
  return out;
}

int PhysicalSocket::Bind(const SocketAddress& addr) {
  sockaddr_storage saddr;
  size_t len = addr.ToSockAddrStorage(&saddr);
  int one = 1;
  setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  int err = bind(fd_, reinterpret_cast<sockaddr*>(&saddr), static_cast<socklen_t>(len));
  UpdateLastError(err);
  return err;
}

int PhysicalSocket::Connect(const SocketAddress& addr) {
  if (state_ != CS_CLOSED) {
    SetError(EALREADY);
    return -1;
  }
  if (addr.IsUnresolvedIP()) {
    state_ = CS_CONNECTING;
    return 0;
  }
  if (fd_ == -1 && !Create(addr.family(), SOCK_STREAM)) return -1;
  sockaddr_storage saddr;
  size_t len = addr.ToSockAddrStorage(&saddr);
  int err = connect(fd_, reinterpret_cast<sockaddr*>(&saddr), static_cast<socklen_t>(len));
  UpdateLastError(err);
  if (err == 0) {
    state_ = CS_CONNECTED;
  } else if (IsBlockingError(error_)) {
    state_ = CS_CONNECTING;
    EnableEvents(DE_CONNECT);
  } else {
    return -1;
  }
  EnableEvents(DE_READ | DE_WRITE);
  return 0;
}

int PhysicalSocket::Send(const void* data, size_t len) {
  ssize_t sent = send(fd_, data, len, MSG_NOSIGNAL);
  UpdateLastError(sent);
  // A short write means the kernel buffer is full: ask for the writable event
  // so the caller learns when the rest can go.
  if ((sent < 0 && IsBlockingError(error_)) || (sent >= 0 && static_cast<size_t>(sent) < len)) {
    EnableEvents(DE_WRITE);
  }
  return static_cast<int>(sent);
}

int PhysicalSocket::SendTo(const void* data, size_t len, const SocketAddress& addr) {
  sockaddr_storage saddr;
  size_t alen = addr.ToSockAddrStorage(&saddr);
  ssize_t sent = sendto(fd_, data, len, MSG_NOSIGNAL, reinterpret_cast<sockaddr*>(&saddr),
                        static_cast<socklen_t>(alen));
  UpdateLastError(sent);
  if (sent < 0 && IsBlockingError(error_)) EnableEvents(DE_WRITE);
  return static_cast<int>(sent);
}

int PhysicalSocket::Recv(void* buffer, size_t len) {
  ssize_t received = recv(fd_, buffer, len, 0);
  if (received == 0 && len != 0) {
    EnableEvents(DE_READ);
    SetError(EAGAIN);
    return -1;
  }
  UpdateLastError(received);
  if (received >= 0 || IsBlockingError(error_) || udp_) EnableEvents(DE_READ);
  return static_cast<int>(received);
}

int PhysicalSocket::RecvFrom(void* buffer, size_t len, SocketAddress* from) {
  sockaddr_storage addr = {};
  socklen_t alen = sizeof addr;
  ssize_t received = recvfrom(fd_, buffer, len, 0, reinterpret_cast<sockaddr*>(&addr), &alen);
  UpdateLastError(received);
  if (received >= 0 && from) SocketAddress::FromSockAddr(addr, from);
  if (received >= 0 || IsBlockingError(error_) || udp_) EnableEvents(DE_READ);
  return static_cast<int>(received);
}

int PhysicalSocket::Listen(int backlog) {
  int err = listen(fd_, backlog);
  UpdateLastError(err);
  if (err == 0) {
    state_ = CS_CONNECTING;
    EnableEvents(DE_ACCEPT);
  }
  return err;
}

AsyncSocket* PhysicalSocket::Accept(SocketAddress* from) {
  EnableEvents(DE_ACCEPT);
  sockaddr_storage addr = {};
  socklen_t alen = sizeof addr;
  int fd = accept4(fd_, reinterpret_cast<sockaddr*>(&addr), &alen, SOCK_CLOEXEC);
  UpdateLastError(fd);
  if (fd == -1) return nullptr;
  if (from) SocketAddress::FromSockAddr(addr, from);
  AsyncSocket* socket = server_->WrapSocket(fd);
  if (!socket) SetError(EMFILE);
  return socket;
}

int PhysicalSocket::Close() {
  if (fd_ == -1) return 0;
  int err = close(fd_);
  UpdateLastError(err);
  fd_ = -1;
  state_ = CS_CLOSED;
  enabled_events_ = 0;
  return err;
}

int PhysicalSocket::EstimateMTU(uint16_t* mtu) {
  if (GetRemoteAddress().IsUnresolvedIP()) {
    SetError(ENOTCONN);
    return -1;
  }
  int value = 0;
  socklen_t len = sizeof value;
  int err = getsockopt(fd_, IPPROTO_IP, IP_MTU, &value, &len);
  UpdateLastError(err);
  if (err < 0) return -1;
  *mtu = static_cast<uint16_t>(value);
  return 0;
}

int PhysicalSocket::GetOption(Option opt, int* value) {
  int level = 0, name = 0;
  if (!TranslateOption(opt, &level, &name)) return -1;
  socklen_t len = sizeof *value;
  int err = getsockopt(fd_, level, name, value, &len);
  UpdateLastError(err);
  return err;
}

int PhysicalSocket::SetOption(Option opt, int value) {
  int level = 0, name = 0;
  if (!TranslateOption(opt, &level, &name)) return -1;
  int err = setsockopt(fd_, level, name, &value, sizeof value);
  UpdateLastError(err);
  return err;
}

}  // namespace ipc_conn
