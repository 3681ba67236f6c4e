#include "fake_serial_port.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>

namespace platform_testing {

FakeSerialPort::~FakeSerialPort() { Close(); }

platform::SerialPortFactory FakeSerialPort::Factory(std::shared_ptr<State> state) {
  return [state] { return std::unique_ptr<platform::SerialPort>(new FakeSerialPort(state)); };
}

bool FakeSerialPort::Usable() const {
  if (state_->open) return true;
  errno = EBADF;
  return false;
}

bool FakeSerialPort::Open(const std::string& path) {
  Close();
  if (state_->open_errno != 0) {
    errno = state_->open_errno;
    return false;
  }
  event_fd_ = eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
  state_->open = true;
  state_->path = path;
  return true;
}

void FakeSerialPort::Close() {
  if (!state_->open) return;
  if (event_fd_ >= 0) close(event_fd_);
  event_fd_ = -1;
  state_->open = false;
}

bool FakeSerialPort::GetSettings(struct termios* settings) {
  if (!Usable()) return false;
  *settings = state_->settings;
  return true;
}

bool FakeSerialPort::ApplySettings(const struct termios& settings) {
  if (!Usable()) return false;
  state_->settings = settings;
  return true;
}

void FakeSerialPort::DiscardInput() {
  if (!Usable()) return;
  state_->input.clear();
  ++state_->discards;
}

void FakeSerialPort::Drain() {
  if (Usable()) ++state_->drains;
}

int FakeSerialPort::Pending() { return Usable() ? static_cast<int>(state_->input.size()) : 0; }

ssize_t FakeSerialPort::Read(void* buf, size_t len) {
  if (!Usable()) return -1;
  if (state_->input.empty()) {
    errno = EAGAIN;
    return -1;
  }
  const size_t n = std::min(len, state_->input.size());
  memcpy(buf, state_->input.data(), n);
  state_->input.erase(0, n);
  return static_cast<ssize_t>(n);
}

ssize_t FakeSerialPort::Write(const void* buf, size_t len) {
  if (!Usable()) return -1;
  ++state_->write_calls;
  if (state_->failing_writes > 0) {
    --state_->failing_writes;
    errno = state_->write_errno;
    return -1;
  }
  const size_t n = std::min(len, state_->max_write);
  state_->written.append(static_cast<const char*>(buf), n);
  return static_cast<ssize_t>(n);
}

short FakeSerialPort::WaitWritable(int) {
  if (!Usable()) return 0;
  return state_->failing_writes > 0 ? POLLERR : POLLOUT;
}

}  // namespace platform_testing
