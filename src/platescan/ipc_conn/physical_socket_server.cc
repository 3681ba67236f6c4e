#include "physical_socket_server.h"

#include <errno.h>
#include <string.h>
#include <sys/socket.h>
#include <sys/time.h>

#include <algorithm>

#include "kxlogging.h"
#include "physical_socket.h"
#include "signaler.h"
#include "socket_dispatcher.h"

namespace ipc_conn {

PhysicalSocketServer::PhysicalSocketServer() {
  signal_wakeup_ = new Signaler(this, &keep_waiting_);
}

PhysicalSocketServer::~PhysicalSocketServer() { delete signal_wakeup_; }

Socket* PhysicalSocketServer::CreateSocket(int type) { return CreateSocket(AF_INET, type); }

Socket* PhysicalSocketServer::CreateSocket(int family, int type) {
  PhysicalSocket* socket = new PhysicalSocket(this);
  if (socket->Create(family, type)) return socket;
  delete socket;
  return nullptr;
}

AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int type) {
  return CreateAsyncSocket(AF_INET, type);
}

AsyncSocket* PhysicalSocketServer::CreateAsyncSocket(int family, int type) {
  SocketDispatcher* dispatcher = new SocketDispatcher(this);
  if (dispatcher->Create(family, type)) return dispatcher;
  delete dispatcher;
  return nullptr;
}

void PhysicalSocketServer::CloseSocket(AsyncSocket* socket) {
  if (socket) socket->Close();
}

AsyncSocket* PhysicalSocketServer::WrapSocket(int fd) {
  SocketDispatcher* dispatcher = new SocketDispatcher(fd, this);
  if (dispatcher->Initialize()) return dispatcher;
  delete dispatcher;
  return nullptr;
}

void PhysicalSocketServer::Add(Dispatcher* dispatcher) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  if (std::find(dispatchers_.begin(), dispatchers_.end(), dispatcher) == dispatchers_.end()) {
    dispatchers_.push_back(dispatcher);
  }
}

void PhysicalSocketServer::Remove(Dispatcher* dispatcher) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  auto pos = std::find(dispatchers_.begin(), dispatchers_.end(), dispatcher);
  if (pos == dispatchers_.end()) return;
  const size_t index = static_cast<size_t>(pos - dispatchers_.begin());
  dispatchers_.erase(pos);
  for (size_t* it : iterators_) {
    if (index < *it) --*it;
  }
}

void PhysicalSocketServer::WakeUp() { signal_wakeup_->Signal(); }

int PhysicalSocketServer::SignalWakeFd() const { return signal_wakeup_->SignalFd(); }

int PhysicalSocketServer::BuildFdSets(bool process_io, fd_set* readfds, fd_set* writefds) {
  FD_ZERO(readfds);
  FD_ZERO(writefds);
  int max_fd = -1;
  std::lock_guard<std::recursive_mutex> lock(crit_);
  for (Dispatcher* d : dispatchers_) {
    if (!process_io && d != signal_wakeup_) continue;
    const int fd = d->GetDescriptor();
    if (fd < 0 || fd >= FD_SETSIZE) continue;  // never registered that way; kept out of select
    const uint32_t ff = d->GetRequestedEvents();
    if (ff & (DE_READ | DE_ACCEPT)) FD_SET(fd, readfds);
    if (ff & (DE_WRITE | DE_CONNECT)) FD_SET(fd, writefds);
    if ((ff & (DE_READ | DE_ACCEPT | DE_WRITE | DE_CONNECT)) && fd > max_fd) max_fd = fd;
  }
  return max_fd;
}

uint32_t PhysicalSocketServer::ReadyEvents(Dispatcher* d, bool readable, bool writable,
                                           int* error) {
  const int fd = d->GetDescriptor();
  *error = 0;
  socklen_t len = sizeof *error;
  getsockopt(fd, SOL_SOCKET, SO_ERROR, error, &len);
  const uint32_t requested = d->GetRequestedEvents();
  uint32_t ff = 0;
  if (readable) {
    if (requested & DE_ACCEPT) {
      ff |= DE_ACCEPT;
    } else if (*error || d->IsDescriptorClosed()) {
      ff |= DE_CLOSE;
    } else {
      ff |= DE_READ;
    }
  }
  if (writable) {
    if (requested & DE_CONNECT) {
      ff |= *error ? DE_CLOSE : DE_CONNECT;
    } else {
      ff |= DE_WRITE;
    }
  }
  return ff;
}

void PhysicalSocketServer::DeliverEvents(fd_set* readfds, fd_set* writefds) {
  std::lock_guard<std::recursive_mutex> lock(crit_);
  size_t i = 0;
  iterators_.push_back(&i);
  // The list length is re-read at every step: handlers may add or remove dispatchers.
  for (; i < dispatchers_.size(); ++i) {
    Dispatcher* d = dispatchers_[i];
    const int fd = d->GetDescriptor();
    if (fd < 0 || fd >= FD_SETSIZE) continue;
    const bool readable = FD_ISSET(fd, readfds);
    const bool writable = FD_ISSET(fd, writefds);
    if (!readable && !writable) continue;
    if (readable) FD_CLR(fd, readfds);
    if (writable) FD_CLR(fd, writefds);
    int error = 0;
    const uint32_t ff = ReadyEvents(d, readable, writable, &error);
    d->OnPreEvent(ff);
    d->OnEvent(ff, error);
  }
  iterators_.pop_back();
}

bool PhysicalSocketServer::Wait(int cms, bool process_io, std::unique_lock<std::mutex>* unlock,
                                const std::function<void()>& released) {
  struct timeval tv_wait = {0, 0};
  struct timeval tv_stop = {0, 0};
  struct timeval* ptv = nullptr;
  if (cms != -1) {
    tv_wait.tv_sec = cms / 1000;
    tv_wait.tv_usec = (cms % 1000) * 1000;
    gettimeofday(&tv_stop, nullptr);
    timeradd(&tv_stop, &tv_wait, &tv_stop);
    ptv = &tv_wait;
  }
  keep_waiting_ = true;
  while (keep_waiting_) {
    fd_set readfds, writefds;
    const int max_fd = BuildFdSets(process_io, &readfds, &writefds);
    if (unlock) unlock->unlock();
    if (released) released();
    const int n = select(max_fd + 1, &readfds, &writefds, nullptr, ptv);
    const int select_errno = errno;
    if (unlock) unlock->lock();
    errno = select_errno;
    if (n < 0) {
      if (errno != EINTR) {
        KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "select failed: %s", strerror(errno));
        return false;
      }
    } else if (n == 0) {
      return true;
    } else {
      DeliverEvents(&readfds, &writefds);
    }
    if (ptv) {
      struct timeval now;
      gettimeofday(&now, nullptr);
      if (timercmp(&now, &tv_stop, <)) {
        timersub(&tv_stop, &now, &tv_wait);
      } else {
        tv_wait = {0, 0};
      }
    }
  }
  return true;
}

}  // namespace ipc_conn
