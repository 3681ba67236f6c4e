#include "forwarder_settings.h"

#include <arpa/inet.h>
#include <json/json.h>

#include <algorithm>
#include <fstream>
#include <sstream>

namespace forwarder {

namespace {

bool ParseAddress(const Json::Value& value, uint32_t* addr) {
  if (!value.isString()) return false;
  struct in_addr a;
  if (inet_pton(AF_INET, value.asCString(), &a) != 1) return false;
  *addr = a.s_addr;
  return true;
}

bool ReadNumber(const Json::Value& doc, const char* name, long min, long max, long* out) {
  if (!doc.isMember(name)) return true;
  const Json::Value& v = doc[name];
  if (!v.isIntegral() || v.asInt64() < min || v.asInt64() > max) return false;
  *out = static_cast<long>(v.asInt64());
  return true;
}

bool ParsePeers(const Json::Value& peers, ForwarderSettings* out, std::string* error) {
  if (!peers.isArray()) {
    *error = "\"peers\" is not an array";
    return false;
  }
  for (const Json::Value& p : peers) {
    uint32_t addr = 0;
    if (!ParseAddress(p, &addr)) {
      *error = "peer is not an IPv4 address";
      return false;
    }
    const std::string text = p.asString();
    if (addr == out->self_addr ||
        std::find(out->peers.begin(), out->peers.end(), text) != out->peers.end()) {
      *error = "peer " + text + " is this camera or listed twice";
      return false;
    }
    out->peers.push_back(text);
  }
  return true;
}

}  // namespace

bool ParseForwarderSettings(const std::string& text, ForwarderSettings* out, std::string* error) {
  Json::Value doc;
  if (!Json::Reader().parse(text, doc) || !doc.isObject()) {
    *error = "settings are not a JSON object";
    return false;
  }
  ForwarderSettings s;
  if (!ParseAddress(doc["self"], &s.self_addr) || s.self_addr == 0 ||
      s.self_addr == htonl(INADDR_LOOPBACK)) {
    *error = "\"self\" is not this camera's IPv4 address";
    return false;
  }
  s.self = doc["self"].asString();
  if (!ParsePeers(doc["peers"], &s, error)) return false;
  long port = s.port, repeat = s.repeat_ms, timeout = s.timeout_ms;
  if (!ReadNumber(doc, "port", 1, 65535, &port) ||
      !ReadNumber(doc, "repeat_ms", kMinRepeatMs, kMaxRepeatMs, &repeat) ||
      !ReadNumber(doc, "timeout_ms", 1, 10000, &timeout)) {
    *error = "\"port\", \"repeat_ms\" or \"timeout_ms\" out of range";
    return false;
  }
  s.port = static_cast<uint16_t>(port);
  s.repeat_ms = static_cast<unsigned int>(repeat);
  s.timeout_ms = static_cast<int>(timeout);
  *out = s;
  return true;
}

bool LoadForwarderSettings(const std::string& path, ForwarderSettings* out, std::string* error) {
  std::ifstream in(path);
  if (!in) {
    *error = "cannot read " + path;
    return false;
  }
  std::ostringstream text;
  text << in.rdbuf();
  return ParseForwarderSettings(text.str(), out, error);
}

}  // namespace forwarder
