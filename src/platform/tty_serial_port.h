// The real serial port: a tty device file driven by termios, ioctl, poll and
// flock.
#ifndef PLATFORM_TTY_SERIAL_PORT_H_
#define PLATFORM_TTY_SERIAL_PORT_H_

#include "serial_port.h"

namespace platform {

class TtySerialPort : public SerialPort {
 public:
  TtySerialPort() = default;
  ~TtySerialPort() override;
  TtySerialPort(const TtySerialPort&) = delete;
  TtySerialPort& operator=(const TtySerialPort&) = delete;

  // Makes TtySerialPort objects.
  static SerialPortFactory Factory();

  bool Open(const std::string& path) override;
  void Close() override;
  int fd() const override { return fd_; }
  bool GetSettings(struct termios* settings) override;
  bool ApplySettings(const struct termios& settings) override;
  void DiscardInput() override;
  void Drain() override;
  int Pending() override;
  ssize_t Read(void* buf, size_t len) override;
  ssize_t Write(const void* buf, size_t len) override;
  short WaitWritable(int ms) override;
  int Lock() override;
  int Unlock() override;

 private:
  int fd_ = -1;
};

}  // namespace platform

#endif  // PLATFORM_TTY_SERIAL_PORT_H_
