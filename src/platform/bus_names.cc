#include "bus_names.h"

#include <string.h>

namespace dpclient {
namespace {

const char kMessagePrefix[] = "dp/m/";
const char kReplyPrefix[] = "dp/r/";
const char kHex[] = "0123456789ABCDEF";

bool IsPlain(unsigned char c) {
  return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '_' || c == '-';
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;  // lower case is never produced, so it never names one of ours
}

}  // namespace

bool IsValidName(const char* name) {
  if (!name) return false;
  size_t len = strnlen(name, kMaxNameLen + 1);
  return len >= 1 && len <= kMaxNameLen;
}

std::string EncodeName(const std::string& name) {
  std::string out;
  out.reserve(name.size() * 3);
  for (unsigned char c : name) {
    if (IsPlain(c)) {
      out.push_back(static_cast<char>(c));
    } else {
      out.push_back('%');
      out.push_back(kHex[c >> 4]);
      out.push_back(kHex[c & 0x0F]);
    }
  }
  return out;
}

bool DecodeName(const std::string& encoded, std::string* name) {
  std::string out;
  for (size_t i = 0; i < encoded.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(encoded[i]);
    if (IsPlain(c)) {
      out.push_back(static_cast<char>(c));
      continue;
    }
    if (c != '%' || i + 2 >= encoded.size()) return false;
    int hi = HexValue(encoded[i + 1]);
    int lo = HexValue(encoded[i + 2]);
    if (hi < 0 || lo < 0) return false;
    unsigned char byte = static_cast<unsigned char>(hi * 16 + lo);
    if (IsPlain(byte)) return false;
    out.push_back(static_cast<char>(byte));
    i += 2;
  }
  *name = out;
  return true;
}

std::string MessageTopic(const std::string& name) { return kMessagePrefix + EncodeName(name); }

std::string ReplyTopic(const std::string& client_id) { return kReplyPrefix + client_id; }

bool NameFromTopic(const char* topic, std::string* name) {
  size_t prefix = sizeof(kMessagePrefix) - 1;
  if (!topic || strncmp(topic, kMessagePrefix, prefix) != 0) return false;
  return DecodeName(topic + prefix, name) && IsValidName(name->c_str()) &&
         name->find('\0') == std::string::npos;
}

}  // namespace dpclient
