#include "site_config.h"

#include <stdlib.h>

#include "styled_json.h"

namespace sitelink {

const char kSiteConfigKey[] = "site_cfg_value";

namespace {

constexpr size_t kMaxHostBytes = 253;

bool PortOf(const std::string& digits, int* port) {
  if (digits.empty() || digits.size() > 5 ||
      digits.find_first_not_of("0123456789") != std::string::npos) {
    return false;
  }
  const long v = strtol(digits.c_str(), nullptr, 10);
  if (v < 1 || v > 65535) return false;
  *port = static_cast<int>(v);
  return true;
}

}  // namespace

bool ParseSiteConfig(const std::string& text, SiteConfig* out, std::string* why) {
  Json::Value doc;
  if (!jsontext::ParseJson(text, &doc) || !doc.isObject()) {
    *why = "not a JSON object";
    return false;
  }
  const Json::Value& enable = doc["enable"];
  const Json::Value& host = doc["host"];
  const Json::Value& port = doc["port"];
  if (!enable.isUInt() || enable.asUInt() > 1) {
    *why = "enable must be 0 or 1";
    return false;
  }
  if (!host.isString() || host.asString().size() > kMaxHostBytes) {
    *why = "host must be a text of at most 253 bytes";
    return false;
  }
  if (!port.isUInt() || port.asUInt() < 1 || port.asUInt() > 65535) {
    *why = "port must be 1-65535";
    return false;
  }
  out->enable = enable.asUInt() == 1;
  out->host = host.asString();
  out->port = static_cast<int>(port.asUInt());
  return true;
}

bool ParseSiteAddress(const std::string& text, SiteConfig* out) {
  const size_t colon = text.rfind(':');
  if (colon == std::string::npos) return false;
  std::string host = text.substr(0, colon);
  if (host.size() >= 2 && host.front() == '[' && host.back() == ']') {
    host = host.substr(1, host.size() - 2);
  }
  int port = 0;
  if (host.empty() || host.size() > kMaxHostBytes || !PortOf(text.substr(colon + 1), &port)) {
    return false;
  }
  out->enable = true;
  out->host = host;
  out->port = port;
  return true;
}

}  // namespace sitelink
