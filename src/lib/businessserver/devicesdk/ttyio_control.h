// One serial port of the SoC (UART n at "/dev/ttyAMA<n>"): pin functions,
// line settings, and blocking and non-blocking send and receive.
//
// The device path goes through the device root, so on a workstation the port
// is a pseudo-terminal whose other end a simulator or a test holds. Without an
// open port every operation returns at once without touching anything. The
// line is reached through a platform::SerialPort and the pins through the
// platform::PinMux, so tests can hand in fakes of either.
//
// Threading: each single read and write takes the handle's lock; the other
// calls run without it. The business server uses a port from its event-loop
// thread only.
#ifndef BUSINESSSERVER_DEVICESDK_TTYIO_CONTROL_H_
#define BUSINESSSERVER_DEVICESDK_TTYIO_CONTROL_H_

#include <termios.h>

#include <memory>
#include <mutex>

#include "pin_mux.h"
#include "register_block.h"
#include "serial_port.h"

namespace businessserver {

// UART number n of "/dev/ttyAMA<n>": 1 the beacon module, 2 the RS-485 bus.
typedef int TTY_DEV_ID;
// Send/receive mode selector; accepted and ignored.
typedef int TTY_SRTYPE;

// The open-port record.
struct TTY_HANDLE {
  std::unique_ptr<platform::SerialPort> line;  // open while the handle exists
  std::mutex lock;          // held around each single read and write
  char dev_path[24] = {0};  // "/dev/ttyAMA<n>"
  struct termios working;   // built and applied by TTY_SetParity
  struct termios saved;     // read after opening, put back by TTY_Clean
  TTY_DEV_ID port = 0;
};

class TtyioControl : public std::enable_shared_from_this<TtyioControl> {
 public:
  // How long a write may go on failing without any progress before the
  // send gives up and reports the bytes written so far.
  static constexpr int kDefaultWriteStallMs = 1000;

  // Opens ports through `serial` and reaches the pin multiplexer through
  // `opener`; the defaults are the tty device and the physical memory.
  explicit TtyioControl(platform::SerialPortFactory serial = DefaultSerialPorts(),
                        platform::RegisterBlockOpener opener = DefaultRegisters());
  ~TtyioControl();
  TtyioControl(const TtyioControl&) = delete;
  TtyioControl& operator=(const TtyioControl&) = delete;

  // Selects the UART pin functions and opens the port (read-write,
  // non-blocking, not the controlling terminal). Returns 1 when the port is
  // open, 0 on failure (logged; the control then has no port). A port that
  // was already open is closed first.
  int TTY_Ready(TTY_DEV_ID port);
  // Applies raw line settings. Returns 0 on success; 1 the current settings
  // could not be read (also without a port); 5 data bits not 7 or 8; 2
  // parity not 0 (none), 1 (odd), 2 (even) or 115 (space, sent as none); 3
  // stop bits not 1 or 2; 4 the settings could not be applied. A refused
  // request leaves the applied settings unchanged. A speed that is not one
  // of 300, 1200, 2400, 4800, 9600, 19200, 38400, 115200 leaves the speed
  // field 0 and is not an error.
  int TTY_SetParity(int databits, int parity, int stopbits, int speed);
  // Gathers up to `len` bytes while they keep arriving: reads what is
  // pending, pauses 30 ms, and goes on until nothing is pending or `len`
  // bytes were read. Returns the count (0 at once when nothing is pending).
  int TTY_Recvn(char* buf, int len);
  // One non-blocking read that keeps only the newest `len` pending bytes
  // (older ones are read and dropped). Returns the count.
  int TTY_RecvNB(char* buf, int len);
  // Writes all `len` bytes, retrying short and failed writes; gives up when
  // no byte could be written for the write-stall limit (about one second),
  // which is logged. Returns the number of bytes written.
  int TTY_SendnNB(const char* buf, int len);
  // Discards pending input, writes all bytes (TTY_SendnNB) and waits until
  // they are on the line. Returns the number of bytes written.
  int TTY_Sendn(const char* buf, int len);
  // Exclusive advisory lock of the device; flock's result, or 1 without a port.
  int TTY_Lock();
  int TTY_Unlock();
  void TTY_SetSendRecvType(TTY_SRTYPE type);
  // Puts back the settings read at opening, closes the port.
  void TTY_Clean();

  bool IsOpen() const { return handle_ != nullptr; }
  int fd() const { return handle_ ? handle_->line->fd() : -1; }
  // Changes the write-stall limit (tests use short limits).
  void SetWriteStallMs(int ms) { write_stall_ms_ = ms; }

  // Builds the raw settings into `t` (cleared first). Returns 0, 5, 2 or 3 as
  // TTY_SetParity does.
  static int BuildTermios(struct termios* t, int databits, int parity, int stopbits, int speed);

  static platform::SerialPortFactory DefaultSerialPorts();
  static platform::RegisterBlockOpener DefaultRegisters();

 private:
  void SelectPins();
  // Waits up to `ms` until the port may accept more bytes.
  void WaitWritable(int ms);

  platform::SerialPortFactory serial_;
  platform::RegisterBlockOpener opener_;
  std::unique_ptr<TTY_HANDLE> handle_;
  std::unique_ptr<platform::PinMux> pin_mux_;  // mapped at the first TTY_Ready that can
  int write_stall_ms_ = kDefaultWriteStallMs;
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_DEVICESDK_TTYIO_CONTROL_H_
