#include "blue_tooth.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include <string>
#include <vector>

#include "clock.h"
#include "kxlogging.h"

namespace businessserver {

namespace {

constexpr int kCommandSize = 100;
constexpr int kReplySize = 100;

bool StartsWith(const char* text, const char* prefix) {
  return strncmp(text, prefix, strlen(prefix)) == 0;
}

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The lines of a report, split at "\n".
std::vector<std::string> SplitLines(const char* text) {
  std::vector<std::string> lines;
  const char* p = text;
  while (*p != '\0') {
    const char* nl = strchr(p, '\n');
    if (nl == nullptr) {
      lines.emplace_back(p);
      break;
    }
    lines.emplace_back(p, nl);
    p = nl + 1;
  }
  return lines;
}

// 32 hex digits from position 10, two per byte; stops at the first pair that
// is not hex.
void ParseUuidLine(const std::string& line, char* uuid) {
  for (int i = 0; i < 16; ++i) {
    size_t at = 10 + 2 * static_cast<size_t>(i);
    if (at + 1 >= line.size()) return;
    int hi = HexDigit(line[at]), lo = HexDigit(line[at + 1]);
    if (hi < 0 || lo < 0) return;
    uuid[i] = static_cast<char>(hi << 4 | lo);
  }
}

void ParseHexNumber(const std::string& line, unsigned short* out) {
  unsigned int v;
  if (line.size() > 10 && sscanf(line.c_str() + 10, "%x", &v) == 1) {
    *out = static_cast<unsigned short>(v);
  }
}

}  // namespace

BlueTooth::BlueTooth(platform::SerialPortFactory serial, platform::RegisterBlockOpener opener)
    : opener_(opener), port_(std::make_shared<TtyioControl>(std::move(serial), std::move(opener))) {}

BlueTooth::~BlueTooth() {
  port_->TTY_Clean();
  KX_LOG(KX_LOG_NOTICE) << "~BlueTooth";
}

int BlueTooth::Uart1_Init() {
  pin_mux_ = platform::PinMux::Open(opener_);
  if (!pin_mux_) {
    KX_LOG(KX_LOG_ERROR) << "open /dev/mem failed";
    return -1;
  }
  pin_mux_->SelectUart1();
  port_->TTY_Ready(kUartPort);
  int code = port_->TTY_SetParity(8, 0, 1, kUartSpeed);
  if (code != 0) {
    KX_LOG(KX_LOG_ERROR) << "ERR:TTY_SetParity fail errnum : " << code;
  }
  return code;
}

int BlueTooth::SendCommand(const char* cmd, int len, const char* short_write_log) {
  int sent = port_->TTY_Sendn(cmd, len);
  if (sent != len) {
    if (short_write_log != nullptr) {
      KX_LOG(KX_LOG_ERROR) << short_write_log << sent;
    }
    return -1;
  }
  return GetTtyioRet();
}

int BlueTooth::SendNumber(const char* prefix, int value, const char* short_write_log) {
  char cmd[kCommandSize] = {0};
  int len = snprintf(cmd, sizeof(cmd), "%s%d%s", prefix, value, "\r\n");
  return SendCommand(cmd, len, short_write_log);
}

int BlueTooth::SetUUID(const unsigned char* uuid) {
  if (uuid == nullptr) {
    KX_LOG(KX_LOG_ERROR) << "input arg error!";
    return -1;
  }
  char cmd[kCommandSize] = {0};
  int len = snprintf(cmd, sizeof(cmd), "DTM:UID-0x");
  for (int i = 0; i < 16; ++i) len += snprintf(cmd + len, sizeof(cmd) - len, "%02X", uuid[i]);
  KX_LOG(KX_LOG_NOTICE) << "send tty uuid : " << cmd;
  len += snprintf(cmd + len, sizeof(cmd) - len, "\r\n");
  return SendCommand(cmd, len, "SetUUID Send Data failed ");
}

int BlueTooth::SetMajor(unsigned short major) {
  char cmd[kCommandSize] = {0};
  int len = snprintf(cmd, sizeof(cmd), "DTM:MAJ-0x%04X\r\n", major);
  return SendCommand(cmd, len, nullptr);
}

int BlueTooth::SetMinor(unsigned short minor) {
  char cmd[kCommandSize] = {0};
  int len = snprintf(cmd, sizeof(cmd), "DTM:MIN-0x%04X\r\n", minor);
  return SendCommand(cmd, len, "SetMinor Send Data failed ");
}

int BlueTooth::SetBluetoothName(const char* name, int length) {
  if (name == nullptr || length < 0 || length > kMaxNameLength) {
    KX_LOG(KX_LOG_ERROR) << "input arg error!";
    return -1;
  }
  char cmd[kCommandSize] = {0};
  memcpy(cmd, "DTM:NAM-", 8);
  memcpy(cmd + 8, name, length);
  KX_LOG(KX_LOG_INFO) << "devName = " << cmd;
  memcpy(cmd + 8 + length, "\r\n", 2);
  return SendCommand(cmd, length + 10, "SetName Send Data failed ");
}

int BlueTooth::SetBroardCastPeriod(int period) {
  if (period != 100 && period != 200 && period != 330 && period != 500 && period != 1000) {
    KX_LOG(KX_LOG_ERROR) << "unsupport BroardCastPeriod " << period;
    return -1;
  }
  KX_LOG(KX_LOG_INFO) << "SetBroardCastPeriod = DTM:INT-" << period;
  return SendNumber("DTM:INT-", period, "SetBroardCastPeriod Send Data failed ");
}

int BlueTooth::SetSendPower(int power) {
  static const int kAccepted[] = {-23, -6, -5, 0, 4, 12, 15, 18};
  bool ok = false;
  for (int p : kAccepted) ok = ok || p == power;
  if (!ok) return -1;
  return SendNumber("DTM:TXP-", power, "SetSendPower Send Data failed ");
}

int BlueTooth::SetTestPower(int power) {
  if (power < -90 || power > -20) {
    KX_LOG(KX_LOG_ERROR) << "input arg error!";
    return -1;
  }
  return SendNumber("DTM:MEA-", power, "SetTestPower Send Data failed ");
}

int BlueTooth::SetRTCTime(const char* time) {
  if (time == nullptr) {
    KX_LOG(KX_LOG_ERROR) << "input arg error!";
    return -1;
  }
  char cmd[kCommandSize] = {0};
  int len = snprintf(cmd, sizeof(cmd), "DTM:RTC-%.14s", time);
  KX_LOG(KX_LOG_INFO) << "SetRTCTime: " << cmd;
  len += snprintf(cmd + len, sizeof(cmd) - len, "\r\n");
  return SendCommand(cmd, len, nullptr);
}

int BlueTooth::GetRTCTime(char* time) {
  if (time == nullptr) {
    KX_LOG(KX_LOG_ERROR) << "input arg error!";
    return -1;
  }
  static const char kCmd[] = "DTM:RTC-?\r\n";
  KX_LOG(KX_LOG_INFO) << "GetRTCTime: DTM:RTC-?";
  int sent = port_->TTY_Sendn(kCmd, 11);
  if (sent != 11) {
    KX_LOG(KX_LOG_ERROR) << "GetRTCTime Send Data failed " << sent;
    return -1;
  }
  for (int i = 0; i < kAckAttempts; ++i) {
    char reply[kReplySize + 1] = {0};
    int n = port_->TTY_RecvNB(reply, kReplySize);
    if (StartsWith(reply, "MTD:RTC") && n >= 8 + 14) {
      memcpy(time, reply + 8, 14);
      return 0;
    }
    platform::SleepMs(kAckPauseMs);
  }
  return -1;
}

int BlueTooth::GetTtyioRet() {
  char reply[kReplySize + 1] = {0};
  int result = -1;
  for (int i = 0; i < kAckAttempts; ++i) {
    memset(reply, 0, sizeof(reply));
    port_->TTY_RecvNB(reply, kReplySize);
    if (StartsWith(reply, "MTD:OK")) {
      result = 0;
      break;
    }
    platform::SleepMs(kAckPauseMs);
  }
  KX_LOG(KX_LOG_INFO) << "Recv RetBuf : " << reply;
  return result;
}

int BlueTooth::GetDeviceInfo(char* uuid, unsigned short* major, unsigned short* minor, int* power) {
  static const char kCmd[] = "DTM:INF\r\n";
  if (port_->TTY_Sendn(kCmd, 9) < 9) return -1;
  platform::SleepMs(kInfoWaitMs);
  char reply[kReplySize + 1] = {0};
  port_->TTY_RecvNB(reply, kReplySize);
  if (!StartsWith(reply, "MTD:UID")) {
    KX_LOG(KX_LOG_ERROR) << "GetUUID ERR " << reply;
    return -1;
  }
  std::vector<std::string> lines = SplitLines(reply);
  if (uuid != nullptr) ParseUuidLine(lines[0], uuid);
  if (lines.size() > 1 && major != nullptr) ParseHexNumber(lines[1], major);
  if (lines.size() > 2 && minor != nullptr) ParseHexNumber(lines[2], minor);
  if (lines.size() > 3 && power != nullptr && lines[3].size() > 8) {
    sscanf(lines[3].c_str() + 8, "%d", power);
  }
  return 0;
}

int BlueTooth::BlueToothSendData(const char* data, int len) { return port_->TTY_Sendn(data, len); }

int BlueTooth::BlueToothRecvData(char* data, int* length) {
  int n = port_->TTY_RecvNB(data, 1024);
  if (length != nullptr) *length = n;
  return n;
}

}  // namespace businessserver
