#include "setting_checks.h"

#include <string.h>

#include <string>

#include "net_push.h"

namespace businessserver {

namespace {

const char* const kColorMembers[] = {
    "parkingfreeledcolor",          "parkingfreeledcolortwinkle",  "parkingoccupyledcolor",
    "parkingoccupyledcolortwinkle", "parkingretainledcolor",       "parkingretainledcolortwinkle",
    "parkingalarmledcolor",         "parkingalarmledcolortwinkle",
};

// An absent member passes; a present one must be an integer within int.
bool IntegerIfPresent(const Json::Value& object, const char* member) {
  const Json::Value* v = object.find(member, member + strlen(member));
  return v == nullptr || v->isInt();
}

constexpr size_t kMaxHostBytes = 253;

bool HostCharacter(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '.' ||
         c == '-' || c == '_' || c == ':';
}

// Empty (no site), or a name or address the MQTT client can be given as is.
bool HostValid(const Json::Value& v) {
  if (!v.isString()) return false;
  const std::string host = v.asString();
  if (host.size() > kMaxHostBytes || (!host.empty() && host[0] == '-')) return false;
  for (char c : host) {
    if (!HostCharacter(c)) return false;
  }
  return true;
}

}  // namespace

bool DevicePositionValid(const Json::Value& body) {
  if (!body.isObject()) return false;
  const Json::Value& v = body["pos"];
  return v.isUInt() && v.asUInt() < NetPush::kGroupCount;
}

bool ColorDocumentKindsValid(const Json::Value& body) {
  if (body.isNull()) return true;
  if (!body.isObject() || !IntegerIfPresent(body, "externalcontrol_enable")) return false;
  const Json::Value& colors = body["parkingledcolorcfg"];
  if (colors.isNull()) return !body.isMember("parkingledcolorcfg");
  if (!colors.isObject()) return false;
  for (const char* member : kColorMembers) {
    if (!IntegerIfPresent(colors, member)) return false;
  }
  return true;
}

bool SiteConfigValid(const Json::Value& body) {
  if (!body.isObject()) return false;
  const Json::Value& enable = body["enable"];
  const Json::Value& port = body["port"];
  return enable.isUInt() && enable.asUInt() <= 1 && HostValid(body["host"]) && port.isUInt() &&
         port.asUInt() >= 1 && port.asUInt() <= 65535;
}

}  // namespace businessserver
