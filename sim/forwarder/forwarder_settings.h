// Settings of the net-push forwarder: this camera's address and the cameras
// it tells its counts to. A JSON file:
//
//   {"self": "10.77.0.1", "peers": ["10.77.0.2", "10.77.0.3"],
//    "port": 80, "repeat_ms": 20000, "timeout_ms": 1000}
//
// "port", "repeat_ms" and "timeout_ms" are optional (the values above).
#ifndef SIM_FORWARDER_FORWARDER_SETTINGS_H_
#define SIM_FORWARDER_FORWARDER_SETTINGS_H_

#include <stdint.h>

#include <string>
#include <vector>

namespace forwarder {

struct ForwarderSettings {
  std::string self;        // dotted address of this camera
  uint32_t self_addr = 0;  // the same, memory bytes in network order
  std::vector<std::string> peers;
  uint16_t port = 80;
  // Repeat period: well inside the 70-second aging period of the receivers,
  // so that one lost report never ages an entry out.
  unsigned int repeat_ms = 20000;
  int timeout_ms = 1000;  // per peer and report
};

// Smallest and largest repeat periods accepted. An entry survives as long as
// it is refreshed between two aging checks 70 s apart.
constexpr unsigned int kMinRepeatMs = 100;
constexpr unsigned int kMaxRepeatMs = 60000;

// Parses a settings text. False with a message in *error when it is not a
// JSON object, an address is not IPv4, "self" is 0.0.0.0 or 127.0.0.1 (the
// receivers drop such reports), a peer is "self" or listed twice, or a
// number is out of range.
bool ParseForwarderSettings(const std::string& text, ForwarderSettings* out, std::string* error);
// Reads and parses a settings file.
bool LoadForwarderSettings(const std::string& path, ForwarderSettings* out, std::string* error);

}  // namespace forwarder

#endif  // SIM_FORWARDER_FORWARDER_SETTINGS_H_
