// Driver of the Bluetooth beacon module on UART 1.
//
// The module is configured with short ASCII commands ending in CR LF, each
// answered with a text beginning "MTD:". A setting command is sent with the
// pending input discarded first, then the driver polls for "MTD:OK" up to 10
// times 5 ms apart, so a module that stays silent costs about 50 ms per
// command. Values are checked before anything is sent. Results: 0 success,
// -1 failure, unless said otherwise.
//
// Runs on the business server's event-loop thread; every command blocks it
// for the transmission plus the acknowledgement wait.
#ifndef BUSINESSSERVER_DEVICESDK_BLUE_TOOTH_H_
#define BUSINESSSERVER_DEVICESDK_BLUE_TOOTH_H_

#include <memory>

#include "pin_mux.h"
#include "ttyio_control.h"

namespace businessserver {

class BlueTooth : public std::enable_shared_from_this<BlueTooth> {
 public:
  static constexpr int kUartPort = 1;
  static constexpr int kUartSpeed = 115200;
  static constexpr int kMaxNameLength = 20;
  static constexpr int kAckAttempts = 10;
  static constexpr int kAckPauseMs = 5;
  static constexpr int kInfoWaitMs = 50;

  // Creates the port object; touches no hardware. The port and the pin
  // multiplexer are reached through `serial` and `opener` (defaults: the tty
  // device and the physical memory).
  explicit BlueTooth(platform::SerialPortFactory serial = TtyioControl::DefaultSerialPorts(),
                     platform::RegisterBlockOpener opener = TtyioControl::DefaultRegisters());
  // Restores and closes the port.
  ~BlueTooth();
  BlueTooth(const BlueTooth&) = delete;
  BlueTooth& operator=(const BlueTooth&) = delete;

  // Selects the UART 1 pin functions, opens the port and applies 115200 8N1.
  // Returns 0, the failing TTY_SetParity code, or -1 when the physical
  // memory device cannot be opened (the port is then not opened).
  int Uart1_Init();

  // "DTM:UID-0x" and the 16 bytes as 32 upper-case hex digits.
  int SetUUID(const unsigned char* uuid);
  // "DTM:MAJ-0x%04X", "DTM:MIN-0x%04X".
  int SetMajor(unsigned short major);
  int SetMinor(unsigned short minor);
  // "DTM:NAM-" and 0 to 20 name bytes.
  int SetBluetoothName(const char* name, int length);
  // "DTM:INT-" and 100, 200, 330, 500 or 1000.
  int SetBroardCastPeriod(int period);
  // "DTM:TXP-" and -23, -6, -5, 0, 4, 12, 15 or 18.
  int SetSendPower(int power);
  // "DTM:MEA-" and -90 to -20.
  int SetTestPower(int power);
  // Sends "DTM:INF" and reads the four-line report: 16 UUID bytes into
  // `uuid`, major, minor and power. A missing line leaves its output as it was.
  int GetDeviceInfo(char* uuid, unsigned short* major, unsigned short* minor, int* power);
  // "DTM:RTC-" and 14 time characters; "DTM:RTC-?" reads 14 into `time`.
  int SetRTCTime(const char* time);
  int GetRTCTime(char* time);

  // Waits for "MTD:OK": 0 when it came, -1 after 10 empty polls.
  int GetTtyioRet();
  // Raw bytes: TTY_Sendn; receive at most 1024 bytes without waiting, the
  // count also in *length. Both return the count.
  int BlueToothSendData(const char* data, int len);
  int BlueToothRecvData(char* data, int* length);

  TtyioControl& port() { return *port_; }

 private:
  // Sends `len` bytes of `cmd`; a short write logs `short_write_log` (when
  // not null) with the count and fails, otherwise the acknowledgement decides.
  int SendCommand(const char* cmd, int len, const char* short_write_log);
  int SendNumber(const char* prefix, int value, const char* short_write_log);

  platform::RegisterBlockOpener opener_;
  std::shared_ptr<TtyioControl> port_;
  std::unique_ptr<platform::PinMux> pin_mux_;
};

}  // namespace businessserver

#endif  // BUSINESSSERVER_DEVICESDK_BLUE_TOOTH_H_
