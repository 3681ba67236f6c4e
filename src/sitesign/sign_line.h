// The RS-485 line of the signs: a serial port set as the camera sets its
// guidance-screen line (raw, 9600 baud, 8 data bits, no parity, 1 stop bit),
// written whole frames at a time.
//
// A line that fails (the device went away, a write error or a write that
// makes no progress for kWriteStallMs) is closed; the next write opens it
// again, so a sign that is unplugged or a simulator that restarts is picked up
// without restarting the driver.
#ifndef SITESIGN_SIGN_LINE_H_
#define SITESIGN_SIGN_LINE_H_

#include <stdint.h>

#include <memory>
#include <string>
#include <vector>

#include "serial_port.h"

namespace sitesign {

class SignLine {
 public:
  static constexpr int kWriteStallMs = 1000;

  // `path` is a device path ("/dev/ttyAMA2", mapped below the device root)
  // or any other file such as a pseudo-terminal's link; ports are made by
  // `ports` (tests hand in fakes).
  explicit SignLine(const std::string& path, platform::SerialPortFactory ports = DefaultPorts());

  // Opens the line and applies its settings unless it is open. False (and
  // logged once per failure streak) when it cannot.
  bool EnsureOpen();
  // Writes all of `bytes`, opening the line first when needed. True when
  // every byte was written; on failure the line is closed.
  bool Write(const std::vector<uint8_t>& bytes);
  bool IsOpen() const { return port_ != nullptr; }

  // The file the line opens: `path` itself, or a device path below the
  // device root ("" when a device path may not be touched here).
  static std::string FileOf(const std::string& path);
  static platform::SerialPortFactory DefaultPorts();

 private:
  bool Fail(const std::string& what);

  std::string path_;
  platform::SerialPortFactory ports_;
  std::unique_ptr<platform::SerialPort> port_;
  bool failing_ = false;  // a failure was logged and the line has not worked since
};

}  // namespace sitesign

#endif  // SITESIGN_SIGN_LINE_H_
