#include "socket_dispatcher.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/select.h>
#include <sys/socket.h>
#include <unistd.h>

#include "kxlogging.h"
#include "physical_socket_server.h"

namespace ipc_conn {

SocketDispatcher::SocketDispatcher(PhysicalSocketServer* server) : PhysicalSocket(server) {}

SocketDispatcher::SocketDispatcher(int fd, PhysicalSocketServer* server)
    : PhysicalSocket(server, fd) {}

SocketDispatcher::~SocketDispatcher() { Close(); }

bool SocketDispatcher::Initialize() {
  if (fd_ >= FD_SETSIZE) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "socket descriptor %d too high for select, refused",
          fd_);
    PhysicalSocket::Close();
    SetError(EMFILE);
    return false;
  }
  int flags = fcntl(fd_, F_GETFL, 0);
  if (flags == -1 || fcntl(fd_, F_SETFL, flags | O_NONBLOCK) == -1) {
    int saved = errno;
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "fcntl O_NONBLOCK failed: %s", strerror(saved));
    PhysicalSocket::Close();
    SetError(saved);
    return false;
  }
  server_->Add(this);
  return true;
}

bool SocketDispatcher::Create(int family, int type) {
  if (!PhysicalSocket::Create(family, type)) return false;
  return Initialize();
}

int SocketDispatcher::Close() {
  if (fd_ == -1) return 0;
  server_->Remove(this);
  return PhysicalSocket::Close();
}

void SocketDispatcher::OnPreEvent(uint32_t events) {
  if (events & DE_CONNECT) state_ = CS_CONNECTED;
  if (events & DE_CLOSE) state_ = CS_CLOSED;
}

void SocketDispatcher::OnEvent(uint32_t events, int error) {
  if (events & DE_CONNECT) {
    DisableEvents(DE_CONNECT);
    SignalConnectEvent(this);
  }
  if (events & DE_ACCEPT) {
    DisableEvents(DE_ACCEPT);
    SignalReadEvent(this);
  }
  if (events & DE_READ) {
    DisableEvents(DE_READ);
    SignalReadEvent(this);
  }
  if (events & DE_WRITE) {
    DisableEvents(DE_WRITE);
    SignalWriteEvent(this);
  }
  if (events & DE_CLOSE) {
    enabled_events_ = 0;
    SignalCloseEvent(this, error);
  }
}

bool SocketDispatcher::IsDescriptorClosed() {
  char ch;
  ssize_t res = recv(fd_, &ch, 1, MSG_PEEK);
  if (res > 0) return false;
  if (res == 0) return true;
  return errno == EBADF || errno == ECONNRESET;
}

}  // namespace ipc_conn
