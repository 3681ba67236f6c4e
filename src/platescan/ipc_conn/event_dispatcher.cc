#include "event_dispatcher.h"

#include <errno.h>
#include <fcntl.h>
#include <string.h>
#include <sys/select.h>
#include <unistd.h>

#include "kxlogging.h"
#include "physical_socket_server.h"

namespace ipc_conn {

EventDispatcher::EventDispatcher(PhysicalSocketServer* server) : server_(server) {
  if (pipe2(fds_, O_CLOEXEC | O_NONBLOCK) != 0) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "wake-up pipe failed: %s", strerror(errno));
    fds_[0] = fds_[1] = -1;
    return;
  }
  if (fds_[0] >= FD_SETSIZE) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "wake-up pipe descriptor %d too high for select",
          fds_[0]);
    close(fds_[0]);
    close(fds_[1]);
    fds_[0] = fds_[1] = -1;
    return;
  }
  server_->Add(this);
}

EventDispatcher::~EventDispatcher() {
  if (fds_[0] == -1) return;
  server_->Remove(this);
  close(fds_[0]);
  close(fds_[1]);
}

void EventDispatcher::Signal() {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  if (signaled_ || fds_[1] == -1) return;
  const uint8_t b = 0;
  if (write(fds_[1], &b, 1) == 1) {
    signaled_ = true;
  } else {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "wake-up write failed: %s", strerror(errno));
  }
}

void EventDispatcher::OnPreEvent(uint32_t /*events*/) {
  std::lock_guard<std::recursive_mutex> lock(mu_);
  // Bytes written through SignalFd come without the mark: drain whatever is there.
  uint8_t buf[16];
  if (read(fds_[0], buf, sizeof buf) < 0 && errno != EAGAIN) {
    KxLog(KX_LOG_ERROR, 0, __FILE__, __LINE__, "wake-up read failed: %s", strerror(errno));
  }
  signaled_ = false;
}

void EventDispatcher::OnEvent(uint32_t /*events*/, int /*error*/) {}

}  // namespace ipc_conn
