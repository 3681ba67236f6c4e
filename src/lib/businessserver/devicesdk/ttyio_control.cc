#include "ttyio_control.h"

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <string.h>

#include <algorithm>
#include <new>
#include <string>

#include "clock.h"
#include "device_root.h"
#include "kxlogging.h"
#include "phys_register_block.h"
#include "tty_serial_port.h"

namespace businessserver {

namespace {

// Pause between the reads of one gathered message.
constexpr int kRecvPauseMs = 30;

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

}  // namespace

TtyioControl::TtyioControl(platform::SerialPortFactory serial, platform::RegisterBlockOpener opener)
    : serial_(std::move(serial)), opener_(std::move(opener)) {}

platform::SerialPortFactory TtyioControl::DefaultSerialPorts() {
  return platform::TtySerialPort::Factory();
}

platform::RegisterBlockOpener TtyioControl::DefaultRegisters() {
  return platform::PhysRegisterBlock::Open;
}

TtyioControl::~TtyioControl() {
  TTY_Clean();
  KX_LOG(KX_LOG_NOTICE) << "~TtyioControl";
}

// The two function selects of the UART pins; the same registers whatever
// the port.
void TtyioControl::SelectPins() {
  if (!pin_mux_) pin_mux_ = platform::PinMux::Open(opener_);
  if (pin_mux_) pin_mux_->SelectSerialPins();
}

int TtyioControl::TTY_Ready(TTY_DEV_ID port) {
  TTY_Clean();
  SelectPins();
  std::unique_ptr<TTY_HANDLE> h(new (std::nothrow) TTY_HANDLE);
  if (!h) {
    KX_LOG(KX_LOG_ERROR) << "TTY_Ready malloc error!!";
    return 0;
  }
  h->port = port;
  snprintf(h->dev_path, sizeof(h->dev_path), "/dev/ttyAMA%d", port);
  KX_LOG(KX_LOG_INFO) << "DEV = " << h->dev_path;
  const std::string path = devroot::DevicePath(h->dev_path);
  h->line = serial_();
  if (path.empty() || !h->line->Open(path)) {
    KX_LOG(KX_LOG_ERROR)
        << "Failed to open TTY FD " << h->dev_path << " (" << path << "): " << strerror(errno);
    return 0;
  }
  if (!h->line->GetSettings(&h->saved)) {
    KX_LOG(KX_LOG_ERROR)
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
      KX_LOG(KX_LOG_ERROR) << "Unsupported data size";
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
      KX_LOG(KX_LOG_ERROR) << "Unsupported parity";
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
      KX_LOG(KX_LOG_ERROR) << "Unsupported stop bits";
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
    KX_LOG(KX_LOG_INFO) << "SetupSerial (no port)";
    return 1;
  }
  struct termios t;
  if (!handle_->line->GetSettings(&t)) {
    KX_LOG(KX_LOG_INFO)
        << "SetupSerial " << handle_->dev_path << ": " << strerror(errno);
    return 1;
  }
  int code = BuildTermios(&t, databits, parity, stopbits, speed);
  if (code != 0) return code;
  handle_->working = t;
  handle_->line->DiscardInput();
  if (!handle_->line->ApplySettings(handle_->working)) {
    KX_LOG(KX_LOG_INFO) << "SetupSerial: " << strerror(errno);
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
      int pending = handle_->line->Pending();
      if (pending <= 0) break;
      n = handle_->line->Read(buf + got, std::min(pending, len - got));
    }
    if (n < 0 && errno != EAGAIN && errno != EINTR) {
      KX_LOG(KX_LOG_ERROR)
          << "read " << handle_->dev_path << ": " << strerror(errno);
      break;
    }
    if (n > 0) got += static_cast<int>(n);
    platform::SleepMs(kRecvPauseMs);
  }
  return got;
}

int TtyioControl::TTY_RecvNB(char* buf, int len) {
  if (!handle_ || buf == nullptr || len < 1) return 0;
  platform::SerialPort& line = *handle_->line;
  int pending = line.Pending();
  if (pending < 1) return 0;
  while (pending > len) {
    ssize_t n = line.Read(buf, std::min(pending - len, len));
    if (n <= 0) break;
    pending -= static_cast<int>(n);
  }
  ssize_t n = line.Read(buf, len);
  if (n < 0) n = 0;
  KX_LOG(KX_LOG_INFO) << "Read bytes : " << n;
  return static_cast<int>(n);
}

void TtyioControl::WaitWritable(int ms) {
  const short revents = handle_->line->WaitWritable(ms);
  // A hung-up or failing port reports at once; pace the retries then.
  if (revents & (POLLERR | POLLHUP | POLLNVAL)) platform::SleepMs(std::min(ms, 10));
}

int TtyioControl::TTY_SendnNB(const char* buf, int len) {
  if (!handle_ || buf == nullptr || len < 1) return 0;
  int sent = 0;
  int64_t last_progress = platform::MonotonicMs();
  int last_errno = 0;
  while (sent < len) {
    ssize_t n;
    {
      std::lock_guard<std::mutex> guard(handle_->lock);
      n = handle_->line->Write(buf + sent, len - sent);
      last_errno = errno;
    }
    if (n > 0) {
      sent += static_cast<int>(n);
      last_progress = platform::MonotonicMs();
      continue;
    }
    int64_t left = last_progress + write_stall_ms_ - platform::MonotonicMs();
    if (left <= 0) {
      KX_LOG(KX_LOG_ERROR)
          << "SEND failed on " << handle_->dev_path << " after " << sent << " of " << len
          << " bytes: " << (n < 0 ? strerror(last_errno) : "nothing written");
      break;
    }
    WaitWritable(static_cast<int>(std::min<int64_t>(left, 50)));
  }
  KX_LOG(KX_LOG_INFO) << "SEND bytes : " << sent;
  return sent;
}

int TtyioControl::TTY_Sendn(const char* buf, int len) {
  if (!handle_) return 0;
  handle_->line->DiscardInput();
  int sent = TTY_SendnNB(buf, len);
  handle_->line->Drain();
  return sent;
}

int TtyioControl::TTY_Lock() { return handle_ ? handle_->line->Lock() : 1; }

int TtyioControl::TTY_Unlock() { return handle_ ? handle_->line->Unlock() : 1; }

void TtyioControl::TTY_SetSendRecvType(TTY_SRTYPE) {}

void TtyioControl::TTY_Clean() {
  if (!handle_) return;
  handle_->line->ApplySettings(handle_->saved);
  handle_->line->Close();
  handle_.reset();
}

}  // namespace businessserver
