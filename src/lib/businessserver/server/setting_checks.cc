#include "setting_checks.h"

#include <string.h>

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

}  // namespace businessserver
