// The 10 ms receive poll of the RS-485 port. Kept apart from the rest of the
// facade because it is the only part that needs the event loop. The timer is
// gated on the port: it keeps its 10 ms pacing while bytes arrive, and an idle
// line never wakes the process.
#include "device_sdk.h"
#include "dpclient.h"

namespace businessserver {

namespace {
constexpr unsigned int kReadPollMs = 10;
constexpr int kReadChunk = 1024;
}  // namespace

void DeviceSdk::SetTtyioReadDataCallback(TtyioReadCallback cb, void* user, kxconn::EVT_LOOP* loop) {
  read_cb_ = cb;
  read_user_ = user;
  read_timer_ = std::make_shared<kxconn::EVT_TIMER>();
  read_timer_->Init(loop, &DeviceSdk::HandleReadTtyioData, this);
  // Without an open port every poll would find nothing: the timer stays idle.
  const int fd = ttyio_control_->fd();
  if (fd < 0) return;
  read_timer_->SetReadGate(fd);
  read_timer_->Start(0, kReadPollMs);
}

int DeviceSdk::HandleReadTtyioData(int /*fd*/, short /*events*/, const void* user) {
  DeviceSdk* self = static_cast<DeviceSdk*>(const_cast<void*>(user));
  char buf[kReadChunk];
  int n;
  {
    std::shared_ptr<TtyioControl> port = self->ttyio_control_;
    n = port->TTY_Recvn(buf, kReadChunk);
  }
  if (n > 0 && self->read_cb_ != nullptr) self->read_cb_(buf, n, self->read_user_);
  return 0;
}

}  // namespace businessserver
