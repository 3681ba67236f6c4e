#include "ttyio_control.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>
#include <sys/file.h>
#include <sys/ioctl.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <new>
#include <string>

#include "kxlogging.h"

namespace businessserver {

namespace {

// Pause between the reads of one gathered message.
constexpr int kRecvPauseMs = 30;

void SleepMs(int ms) {
  struct timespec ts = {ms / 1000, (ms % 1000) * 1000000L};
  while (nanosleep(&ts, &ts) != 0 && errno == EINTR) {
  }
}

int64_t NowMs() {
  struct timespec ts;
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<int64_t>(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

speed_t SpeedCode(int speed) {
  switch (speed) {
    case 300:
      return B300;
    case 1200:
      return B1200;
    case 2400:
      return B2400;
    case 4800:
      return B4800;
    case 9600:
      return B9600;
    case 19200:
      return B19200;
    case 38400:
      return B38400;
    case 115200:
      return B115200;
    default:
      return 0;
  }
}

int PendingBytes(int fd) {
  int pending = 0;
  if (ioctl(fd, FIONREAD, &pending) != 0) return 0;
  return pending;
}

}  // namespace

TtyioControl::~TtyioControl() {
  TTY_Clean();
  CKxLogStream(KX_LOG_NOTICE, __FILE__, __LINE__, 0) << "~TtyioControl";
}

// The two function selects of the UART pins; the same registers whatever
// the port.
void TtyioControl::SelectPins() {
  if (!pin_mux_.IsMapped() && !pin_mux_.Map(kPinMuxBase, kPinMuxSize)) return;
  *pin_mux_.Word(0xCC) = 3;
  *pin_mux_.Word(0xD0) = 3;
}

int TtyioControl::TTY_Ready(TTY_DEV_ID port) {
  TTY_Clean();
  SelectPins();
  std::unique_ptr<TTY_HANDLE> h(new (std::nothrow) TTY_HANDLE);
  if (!h) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "TTY_Ready malloc error!!";
    return 0;
  }
  h->port = port;
  snprintf(h->dev_path, sizeof(h->dev_path), "/dev/ttyAMA%d", port);
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "DEV = " << h->dev_path;
  const std::string path = devroot::DevicePath(h->dev_path);
  h->fd = path.empty() ? -1 : open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
  if (h->fd < 0) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0)
        << "Failed to open TTY FD " << h->dev_path << " (" << path << "): " << strerror(errno);
    return 0;
  }
  if (tcgetattr(h->fd, &h->saved) != 0) {
    CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0)
        << "tcgetattr " << h->dev_path << ": " << strerror(errno);
    memset(&h->saved, 0, sizeof(h->saved));
  }
  handle_ = std::move(h);
  return 1;
}

int TtyioControl::BuildTermios(struct termios* t, int databits, int parity, int stopbits,
                               int speed) {
  memset(t, 0, sizeof(*t));
  t->c_iflag = IGNPAR;
  t->c_oflag = 0;
  t->c_cflag = CLOCAL | CREAD;
  switch (databits) {
    case 7:
      t->c_cflag |= CS7;
      break;
    case 8:
      t->c_cflag |= CS8;
      break;
    default:
      CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "Unsupported data size";
      return 5;
  }
  switch (parity) {
    case 0:
      t->c_cflag &= ~PARENB;
      break;
    case 1:
      t->c_cflag |= PARENB | PARODD;
      break;
    case 2:
      t->c_cflag |= PARENB;
      t->c_cflag &= ~PARODD;
      break;
    case 115:
      t->c_cflag &= ~(PARENB | CSTOPB);
      break;  // space parity: no parity bit
    default:
      CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "Unsupported parity";
      return 2;
  }
  switch (stopbits) {
    case 1:
      t->c_cflag &= ~CSTOPB;
      break;
    case 2:
      t->c_cflag |= CSTOPB;
      break;
    default:
      CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0) << "Unsupported stop bits";
      return 3;
  }
  t->c_lflag = 0;
  t->c_cc[VTIME] = 0;
  t->c_cc[VMIN] = 1;
  t->c_cflag |= SpeedCode(speed);
  // No input parity checking, whatever the parity.
  t->c_iflag = IGNPAR;
  t->c_oflag = 0;
  return 0;
}

int TtyioControl::TTY_SetParity(int databits, int parity, int stopbits, int speed) {
  if (!handle_) {
    CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "SetupSerial (no port)";
    return 1;
  }
  struct termios t;
  if (tcgetattr(handle_->fd, &t) != 0) {
    CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0)
        << "SetupSerial " << handle_->dev_path << ": " << strerror(errno);
    return 1;
  }
  int code = BuildTermios(&t, databits, parity, stopbits, speed);
  if (code != 0) return code;
  handle_->working = t;
  tcflush(handle_->fd, TCIFLUSH);
  if (tcsetattr(handle_->fd, TCSANOW, &handle_->working) != 0) {
    CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "SetupSerial: " << strerror(errno);
    return 4;
  }
  return 0;
}

int TtyioControl::TTY_Recvn(char* buf, int len) {
  if (!handle_ || buf == nullptr || len < 1) return 0;
  int got = 0;
  while (got < len) {
    ssize_t n;
    {
      std::lock_guard<std::mutex> guard(handle_->lock);
      int pending = PendingBytes(handle_->fd);
      if (pending <= 0) break;
      n = read(handle_->fd, buf + got, std::min(pending, len - got));
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0)
          << "read " << handle_->dev_path << ": " << strerror(errno);
      break;
    }
    if (n > 0) got += static_cast<int>(n);
    SleepMs(kRecvPauseMs);
  }
  return got;
}

int TtyioControl::TTY_RecvNB(char* buf, int len) {
  if (!handle_ || buf == nullptr || len < 1) return 0;
  int pending = PendingBytes(handle_->fd);
  if (pending < 1) return 0;
  while (pending > len) {
    ssize_t n = read(handle_->fd, buf, std::min(pending - len, len));
    if (n <= 0) break;
    pending -= static_cast<int>(n);
  }
  ssize_t n = read(handle_->fd, buf, len);
  if (n < 0) n = 0;
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "Read bytes : " << n;
  return static_cast<int>(n);
}

void TtyioControl::WaitWritable(int ms) {
  struct pollfd p = {handle_->fd, POLLOUT, 0};
  int r = poll(&p, 1, ms);
  // A hung-up or failing port reports at once; pace the retries then.
  if (r > 0 && (p.revents & (POLLERR | POLLHUP | POLLNVAL))) SleepMs(std::min(ms, 10));
}

int TtyioControl::TTY_SendnNB(const char* buf, int len) {
  if (!handle_ || buf == nullptr || len < 1) return 0;
  int sent = 0;
  int64_t last_progress = NowMs();
  int last_errno = 0;
  while (sent < len) {
    ssize_t n;
    {
      std::lock_guard<std::mutex> guard(handle_->lock);
      n = write(handle_->fd, buf + sent, len - sent);
      last_errno = errno;
    }
    if (n > 0) {
      sent += static_cast<int>(n);
      last_progress = NowMs();
      continue;
    }
    int64_t left = last_progress + write_stall_ms_ - NowMs();
    if (left <= 0) {
      CKxLogStream(KX_LOG_ERROR, __FILE__, __LINE__, 0)
          << "SEND failed on " << handle_->dev_path << " after " << sent << " of " << len
          << " bytes: " << (n < 0 ? strerror(last_errno) : "nothing written");
      break;
    }
    WaitWritable(static_cast<int>(std::min<int64_t>(left, 50)));
  }
  CKxLogStream(KX_LOG_INFO, __FILE__, __LINE__, 0) << "SEND bytes : " << sent;
  return sent;
}

int TtyioControl::TTY_Sendn(const char* buf, int len) {
  if (!handle_) return 0;
  tcflush(handle_->fd, TCIFLUSH);
  int sent = TTY_SendnNB(buf, len);
  tcdrain(handle_->fd);
  return sent;
}

int TtyioControl::TTY_Lock() { return handle_ ? flock(handle_->fd, LOCK_EX) : 1; }

int TtyioControl::TTY_Unlock() { return handle_ ? flock(handle_->fd, LOCK_UN) : 1; }

void TtyioControl::TTY_SetSendRecvType(TTY_SRTYPE) {}

void TtyioControl::TTY_Clean() {
  if (!handle_) return;
  if (handle_->fd >= 0) {
    tcsetattr(handle_->fd, TCSANOW, &handle_->saved);
    close(handle_->fd);
    handle_->fd = -1;
  }
  handle_.reset();
}

}  // namespace businessserver
