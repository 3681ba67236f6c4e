#include "sign_options.h"

#include <stdlib.h>

#include "site_protocol.h"

namespace sitesign {

namespace {

// A whole decimal number in [lo, hi].
bool ParseInt(const std::string& text, long lo, long hi, int* out) {
  if (text.empty() || text.size() > 10) return false;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
  }
  long v = strtol(text.c_str(), nullptr, 10);
  if (v < lo || v > hi) return false;
  *out = static_cast<int>(v);
  return true;
}

// Adds the display of `zone` at `addr_text` unless one of its fields is bad
// or the same display is named already.
bool AddDisplay(const std::string& zone, const std::string& addr_text, SignOptions* out,
                std::string* why) {
  if (!siteproto::IsValidId(zone)) {
    *why = "--zone: not a zone name (1-64 of A-Z a-z 0-9 . _ -): " + zone;
    return false;
  }
  ZoneDisplay d;
  d.zone = zone;
  if (!ParseInt(addr_text, 0, 255, &d.addr)) {
    *why = "--addr: not a display address 0-255: " + addr_text;
    return false;
  }
  for (const ZoneDisplay& o : out->displays) {
    if (o.zone == d.zone && o.addr == d.addr) {
      *why = "display named twice: zone " + zone + " addr " + addr_text;
      return false;
    }
  }
  out->displays.push_back(d);
  return true;
}

}  // namespace

bool ParseHostPort(const std::string& text, std::string* host, int* port) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos || colon == 0) return false;
  if (!ParseInt(text.substr(colon + 1), 1, 65535, port)) return false;
  *host = text.substr(0, colon);
  return true;
}

bool SignOptions::Parse(int argc, char** argv, SignOptions* out, std::string* why) {
  SignOptions o;
  for (int i = 1; i < argc; ++i) {
    const std::string a = argv[i];
    if (i + 1 >= argc) {
      *why = "missing value after " + a;
      return false;
    }
    const std::string v = argv[++i];
    if (a == "--broker") {
      if (!ParseHostPort(v, &o.broker_host, &o.broker_port)) {
        *why = "--broker: not HOST:PORT: " + v;
        return false;
      }
    } else if (a == "--line") {
      o.line = v;
    } else if (a == "--zone") {
      if (i + 2 >= argc || std::string(argv[i + 1]) != "--addr") {
        *why = "--zone " + v + " needs --addr N after it";
        return false;
      }
      i += 2;
      if (!AddDisplay(v, argv[i], &o, why)) return false;
    } else {
      *why = "unknown option " + a;
      return false;
    }
  }
  if (o.broker_host.empty() || o.line.empty() || o.displays.empty()) {
    *why = "--broker, --line and at least one --zone/--addr pair are needed";
    return false;
  }
  *out = o;
  return true;
}

}  // namespace sitesign
