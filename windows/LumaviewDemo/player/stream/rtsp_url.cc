#include "rtsp_url.h"

#include <cctype>

namespace {

const char kScheme[] = "rtsp://";

bool IsPrintable(const std::string& text) {
  for (unsigned char c : text) {
    if (c <= 0x20 || c == 0x7f) return false;
  }
  return true;
}

bool StartsWithScheme(const std::string& text) {
  if (text.size() < sizeof kScheme - 1) return false;
  for (size_t i = 0; i < sizeof kScheme - 1; ++i) {
    if (std::tolower(static_cast<unsigned char>(text[i])) != kScheme[i]) return false;
  }
  return true;
}

bool ParsePort(const std::string& digits, uint16_t* port) {
  if (digits.empty() || digits.size() > 5) return false;
  unsigned long value = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + static_cast<unsigned long>(c - '0');
  }
  if (value == 0 || value > 65535) return false;
  *port = static_cast<uint16_t>(value);
  return true;
}

// Splits "host[:port]" or "[v6]:port" into host and port.
bool ParseAuthority(const std::string& authority, std::string* host, uint16_t* port) {
  std::string port_text;
  if (!authority.empty() && authority[0] == '[') {
    size_t close = authority.find(']');
    if (close == std::string::npos) return false;
    *host = authority.substr(1, close - 1);
    std::string rest = authority.substr(close + 1);
    if (!rest.empty() && rest[0] != ':') return false;
    if (!rest.empty()) port_text = rest.substr(1);
    if (!rest.empty() && !ParsePort(port_text, port)) return false;
  } else {
    size_t colon = authority.rfind(':');
    *host = authority.substr(0, colon);
    if (colon != std::string::npos && !ParsePort(authority.substr(colon + 1), port)) return false;
  }
  return !host->empty();
}

}  // namespace

bool RtspUrl::Parse(const std::string& text, RtspUrl* url) {
  if (!IsPrintable(text) || !StartsWithScheme(text)) return false;
  std::string rest = text.substr(sizeof kScheme - 1);
  size_t path_at = rest.find_first_of("/?");
  std::string authority = rest.substr(0, path_at);
  std::string path = path_at == std::string::npos ? "/" : rest.substr(path_at);
  if (path[0] == '?') path = "/" + path;
  size_t at = authority.rfind('@');
  if (at != std::string::npos) authority = authority.substr(at + 1);
  RtspUrl parsed;
  if (!ParseAuthority(authority, &parsed.host, &parsed.port)) return false;
  parsed.request = kScheme + authority + path;
  *url = parsed;
  return true;
}

std::string ResolveControl(const std::string& base, const std::string& control) {
  if (control.empty() || control == "*") return base;
  if (StartsWithScheme(control)) return control;
  std::string joined = base;
  if (!joined.empty() && joined.back() == '/') joined.pop_back();
  return joined + (control[0] == '/' ? "" : "/") + control;
}
