// A serial port in memory, for injecting failures into serial drivers: opens
// can be refused, writes can fail or come out short, and what the driver
// wrote and set is kept for the test. The driver owns the port it opened, so
// the test looks at it through the shared State.
#ifndef TESTS_SUPPORT_PLATFORM_TESTING_FAKE_SERIAL_PORT_H_
#define TESTS_SUPPORT_PLATFORM_TESTING_FAKE_SERIAL_PORT_H_

#include <stddef.h>
#include <termios.h>

#include <memory>
#include <string>

#include "serial_port.h"

namespace platform_testing {

class FakeSerialPort : public platform::SerialPort {
 public:
  struct State {
    // Set by the test before the driver acts.
    int open_errno = 0;         // not 0: Open fails with this errno
    std::string input;          // bytes the far end has sent, read in order
    int failing_writes = 0;     // the next writes that fail with write_errno
    int write_errno = EIO;
    size_t max_write = static_cast<size_t>(-1);  // bytes one write accepts at most
    // Seen by the test afterwards.
    bool open = false;
    std::string path;
    std::string written;        // every byte a write accepted
    int write_calls = 0;
    struct termios settings = {};  // as last applied
    int discards = 0;
    int drains = 0;
  };

  explicit FakeSerialPort(std::shared_ptr<State> state) : state_(std::move(state)) {}
  ~FakeSerialPort() override;

  // Makes ports that share `state`.
  static platform::SerialPortFactory Factory(std::shared_ptr<State> state);

  bool Open(const std::string& path) override;
  void Close() override;
  // A descriptor an event loop can wait on (it never becomes readable); -1
  // when closed.
  int fd() const override { return state_->open ? event_fd_ : -1; }
  bool GetSettings(struct termios* settings) override;
  bool ApplySettings(const struct termios& settings) override;
  void DiscardInput() override;
  void Drain() override;
  int Pending() override;
  ssize_t Read(void* buf, size_t len) override;
  ssize_t Write(const void* buf, size_t len) override;
  // POLLERR while writes are failing (a broken line reports at once),
  // POLLOUT otherwise.
  short WaitWritable(int ms) override;
  int Lock() override { return Usable() ? 0 : -1; }
  int Unlock() override { return Usable() ? 0 : -1; }

 private:
  bool Usable() const;

  std::shared_ptr<State> state_;
  int event_fd_ = -1;
};

}  // namespace platform_testing

#endif  // TESTS_SUPPORT_PLATFORM_TESTING_FAKE_SERIAL_PORT_H_
