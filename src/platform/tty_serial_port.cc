#include "tty_serial_port.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <unistd.h>

namespace platform {

namespace {

// The result of a call on a port that is not open.
int NotOpen() {
  errno = EBADF;
  return -1;
}

}  // namespace

TtySerialPort::~TtySerialPort() { Close(); }

SerialPortFactory TtySerialPort::Factory() {
  return [] { return std::unique_ptr<SerialPort>(new TtySerialPort); };
}

bool TtySerialPort::Open(const std::string& path) {
  Close();
  fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  return fd_ >= 0;
}

void TtySerialPort::Close() {
  if (fd_ < 0) return;
  close(fd_);
  fd_ = -1;
}

bool TtySerialPort::GetSettings(struct termios* settings) {
  return fd_ >= 0 ? tcgetattr(fd_, settings) == 0 : NotOpen() == 0;
}

bool TtySerialPort::ApplySettings(const struct termios& settings) {
  return fd_ >= 0 ? tcsetattr(fd_, TCSANOW, &settings) == 0 : NotOpen() == 0;
}

void TtySerialPort::DiscardInput() {
  if (fd_ >= 0) tcflush(fd_, TCIFLUSH);
}

void TtySerialPort::Drain() {
  if (fd_ >= 0) tcdrain(fd_);
}

int TtySerialPort::Pending() {
  int pending = 0;
  if (fd_ < 0 || ioctl(fd_, FIONREAD, &pending) != 0) return 0;
  return pending;
}

ssize_t TtySerialPort::Read(void* buf, size_t len) {
  return fd_ >= 0 ? read(fd_, buf, len) : NotOpen();
}

ssize_t TtySerialPort::Write(const void* buf, size_t len) {
  return fd_ >= 0 ? write(fd_, buf, len) : NotOpen();
}

short TtySerialPort::WaitWritable(int ms) {
  if (fd_ < 0) return 0;
  struct pollfd p = {fd_, POLLOUT, 0};
  return poll(&p, 1, ms) > 0 ? p.revents : 0;
}

int TtySerialPort::Lock() { return fd_ >= 0 ? flock(fd_, LOCK_EX) : NotOpen(); }

int TtySerialPort::Unlock() { return fd_ >= 0 ? flock(fd_, LOCK_UN) : NotOpen(); }

}  // namespace platform
