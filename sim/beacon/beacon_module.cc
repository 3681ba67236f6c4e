#include "beacon_module.h"

#include <stdio.h>
#include <stdlib.h>
#include <string.h>

namespace beaconsim {

namespace {

const char kOk[] = "MTD:OK\r\n";
const char kErr[] = "MTD:ERR\r\n";

bool StartsWith(const std::string& s, const char* prefix) {
  return s.compare(0, strlen(prefix), prefix) == 0;
}

bool ParseInt(const std::string& text, int* out) {
  if (text.empty()) return false;
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (*end != '\0') return false;
  *out = static_cast<int>(v);
  return true;
}

}  // namespace

BeaconModule::BeaconModule() {
  for (int i = 0; i < 16; ++i) uuid[i] = static_cast<uint8_t>(0xA0 + i);
}

std::vector<std::string> BeaconModule::Feed(const char* data, size_t len,
                                            std::vector<std::string>* commands) {
  std::vector<std::string> replies;
  pending_.append(data, len);
  size_t end;
  while ((end = pending_.find("\r\n")) != std::string::npos) {
    std::string line = pending_.substr(0, end);
    pending_.erase(0, end + 2);
    if (commands != nullptr) commands->push_back(line);
    std::string reply = Handle(line);
    if (!reply.empty()) replies.push_back(reply);
  }
  // A line that never ends is dropped rather than kept for ever.
  if (pending_.size() > 512) pending_.clear();
  return replies;
}

bool BeaconModule::SetHex(const std::string& digits, uint16_t* out) {
  if (digits.size() != 6 || digits.compare(0, 2, "0x") != 0) return false;
  char* end = nullptr;
  unsigned long v = strtoul(digits.c_str() + 2, &end, 16);
  if (*end != '\0') return false;
  *out = static_cast<uint16_t>(v);
  return true;
}

bool BeaconModule::SetUuid(const std::string& digits) {
  if (digits.size() != 34 || digits.compare(0, 2, "0x") != 0) return false;
  uint8_t bytes[16];
  for (int i = 0; i < 16; ++i) {
    unsigned int b;
    if (sscanf(digits.c_str() + 2 + 2 * i, "%2x", &b) != 1) return false;
    bytes[i] = static_cast<uint8_t>(b);
  }
  memcpy(uuid, bytes, sizeof(uuid));
  return true;
}

std::string BeaconModule::InfoReport() const {
  char text[160];
  int n = snprintf(text, sizeof(text), "MTD:UID-0x");
  for (int i = 0; i < 16; ++i) n += snprintf(text + n, sizeof(text) - n, "%02X", uuid[i]);
  snprintf(text + n, sizeof(text) - n, "\r\nMTD:MAJ-0x%04X\r\nMTD:MIN-0x%04X\r\nMTD:TXP-%d\r\n",
           major, minor, send_power);
  return text;
}

std::string BeaconModule::Handle(const std::string& command) {
  if (silent_) return std::string();
  if (command == "DTM:INF") return InfoReport();
  if (command == "DTM:RTC-?") return "MTD:RTC-" + rtc + "\r\n";
  if (!StartsWith(command, "DTM:") || command.size() < 8 || command[7] != '-') return kErr;
  const std::string op = command.substr(4, 3);
  const std::string arg = command.substr(8);
  bool ok = false;
  if (op == "UID") ok = SetUuid(arg);
  if (op == "MAJ") ok = SetHex(arg, &major);
  if (op == "MIN") ok = SetHex(arg, &minor);
  if (op == "NAM" && arg.size() <= 20) {
    name = arg;
    ok = true;
  }
  if (op == "INT") ok = ParseInt(arg, &interval);
  if (op == "TXP") ok = ParseInt(arg, &send_power);
  if (op == "MEA") ok = ParseInt(arg, &test_power);
  if (op == "RTC" && arg.size() == 14) {
    rtc = arg;
    ok = true;
  }
  return ok ? kOk : kErr;
}

}  // namespace beaconsim
