// RtspUrl: the parts of an rtsp:// address the client needs.
#pragma once

#include <cstdint>
#include <string>

struct RtspUrl {
  std::string host;     // without IPv6 brackets
  uint16_t port = 554;  // the default RTSP port when the address names none
  std::string request;  // the address as sent in requests: rtsp://host[:port]/path?query

  // Parses rtsp://[user@]host[:port][/path][?query]; false for anything else (another scheme,
  // an empty host, a port outside 1..65535, spaces or control characters). The user part is
  // dropped: authentication is not offered.
  static bool Parse(const std::string& text, RtspUrl* url);
};

// The address of a track or of the session: `control` when it is absolute, else `control`
// appended to `base` with one slash between; `base` for "*" or an empty control.
std::string ResolveControl(const std::string& base, const std::string& control);
