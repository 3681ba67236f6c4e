// One serial line of the device (a UART's tty; a pseudo-terminal on a
// workstation): the system calls a serial driver makes, behind one seam so
// that tests can fail any of them (platform_testing's FakeSerialPort).
//
// Every call on a port that is not open fails (false, -1 or 0) with errno
// EBADF and touches nothing.
#ifndef PLATFORM_SERIAL_PORT_H_
#define PLATFORM_SERIAL_PORT_H_

#include <sys/types.h>
#include <termios.h>

#include <functional>
#include <memory>
#include <string>

namespace platform {

class SerialPort {
 public:
  virtual ~SerialPort() = default;

  // Opens the device file `path` read-write, non-blocking, not as the
  // controlling terminal. False with errno set on failure. A port that was
  // open is closed first.
  virtual bool Open(const std::string& path) = 0;
  // Closes the port; nothing when it is not open.
  virtual void Close() = 0;
  // The descriptor an event loop waits on; -1 when not open.
  virtual int fd() const = 0;

  // The line settings (speed, character size, parity, stop bits, modes):
  // read them, and apply them at once. False with errno set on failure.
  virtual bool GetSettings(struct termios* settings) = 0;
  virtual bool ApplySettings(const struct termios& settings) = 0;
  // Drops the input received and not yet read.
  virtual void DiscardInput() = 0;
  // Waits until every written byte has left.
  virtual void Drain() = 0;

  // The number of received bytes that a read would return at once (0 also
  // when it cannot be told).
  virtual int Pending() = 0;
  // One read or write as read(2)/write(2): the count, 0, or -1 with errno
  // set (EAGAIN when nothing can move now).
  virtual ssize_t Read(void* buf, size_t len) = 0;
  virtual ssize_t Write(const void* buf, size_t len) = 0;
  // Waits up to `ms` for room to write. Returns poll's revents for POLLOUT
  // (POLLERR, POLLHUP or POLLNVAL report a failing line); 0 when the time
  // passed or the wait failed.
  virtual short WaitWritable(int ms) = 0;

  // Exclusive advisory lock of the device and its release; flock's result.
  virtual int Lock() = 0;
  virtual int Unlock() = 0;
};

// Makes a closed port; drivers take one so that tests can hand in fakes.
using SerialPortFactory = std::function<std::unique_ptr<SerialPort>()>;

}  // namespace platform

#endif  // PLATFORM_SERIAL_PORT_H_
