#include "sign_line.h"

#include <errno.h>
#include <poll.h>
#include <string.h>
#include <termios.h>

#include "clock.h"
#include "device_root.h"
#include "kxlogging.h"
#include "tty_serial_port.h"

namespace sitesign {

namespace {

// Raw 9600 8N1, receiver on, modem lines ignored.
struct termios LineSettings() {
  struct termios t;
  memset(&t, 0, sizeof(t));
  t.c_iflag = IGNPAR;
  t.c_cflag = CLOCAL | CREAD | CS8 | B9600;
  t.c_cc[VMIN] = 1;
  t.c_cc[VTIME] = 0;
  cfsetispeed(&t, B9600);
  cfsetospeed(&t, B9600);
  return t;
}

}  // namespace

SignLine::SignLine(const std::string& path, platform::SerialPortFactory ports)
    : path_(path), ports_(std::move(ports)) {}

platform::SerialPortFactory SignLine::DefaultPorts() { return platform::TtySerialPort::Factory(); }

std::string SignLine::FileOf(const std::string& path) {
  if (path.compare(0, 5, "/dev/") == 0) return devroot::DevicePath(path);
  return path;
}

bool SignLine::Fail(const std::string& what) {
  if (!failing_) {
    KX_LOG(KX_LOG_ERROR) << "sign line " << path_ << ": " << what << ": " << strerror(errno);
  }
  failing_ = true;
  port_.reset();
  return false;
}

bool SignLine::EnsureOpen() {
  if (port_) return true;
  const std::string file = FileOf(path_);
  if (file.empty()) {
    errno = EPERM;
    return Fail("a device path without a device root");
  }
  port_ = ports_();
  if (!port_->Open(file)) return Fail("cannot open " + file);
  if (!port_->ApplySettings(LineSettings())) return Fail("cannot set 9600 8N1");
  if (failing_) KX_LOG(KX_LOG_NOTICE) << "sign line " << path_ << " open again";
  failing_ = false;
  return true;
}

bool SignLine::Write(const std::vector<uint8_t>& bytes) {
  if (!EnsureOpen()) return false;
  size_t done = 0;
  int64_t last_progress = platform::MonotonicMs();
  while (done < bytes.size()) {
    const ssize_t n = port_->Write(bytes.data() + done, bytes.size() - done);
    if (n > 0) {
      done += static_cast<size_t>(n);
      last_progress = platform::MonotonicMs();
      continue;
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) return Fail("write");
    const int64_t left = kWriteStallMs - (platform::MonotonicMs() - last_progress);
    if (left <= 0) {
      errno = ETIMEDOUT;
      return Fail("write stalled");
    }
    const short ev = port_->WaitWritable(static_cast<int>(left));
    if (ev & (POLLERR | POLLHUP | POLLNVAL)) {
      errno = EIO;
      return Fail("line hung up");
    }
  }
  return true;
}

}  // namespace sitesign
