#include "tools/parking_record_build.h"

#include <errno.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#include "gb2312_text.h"
#include "platform_constants.h"

namespace dpctl {

namespace {

using platform::kNoPlateText;

void SetDefaults(KX_Parking_Result_Param* rec) {
  memset(rec, 0, sizeof *rec);
  for (int i = 0; i < KX_PARKING_SPACES; ++i) {
    KX_ParkingResult& s = rec->spaces[i];
    memcpy(s.license, kNoPlateText, sizeof kNoPlateText);
    s.enable = 1;
    snprintf(s.parkingframename, sizeof s.parkingframename, "space%d", i + 1);
  }
}

bool ParseInt(const std::string& text, int32_t* out) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  long v = strtol(text.c_str(), &end, 10);
  if (*end != '\0' || errno != 0 || v < INT32_MIN || v > INT32_MAX) return false;
  *out = static_cast<int32_t>(v);
  return true;
}

bool SetPlate(const std::string& text, KX_ParkingResult* space, std::string* error) {
  std::string gb;
  if (text == "-") {
    gb = kNoPlateText;
  } else if (!platform::Utf8ToGb2312(text, &gb)) {
    *error = "plate text not representable in GB2312: " + text;
    return false;
  }
  if (gb.size() >= sizeof space->license) {
    *error = "plate text longer than 15 bytes in GB2312: " + text;
    return false;
  }
  memset(space->license, 0, sizeof space->license);
  memcpy(space->license, gb.data(), gb.size());
  return true;
}

int32_t* IntField(const std::string& option, KX_ParkingResult* s) {
  if (option == "--status") return &s->parkingstatus;
  if (option == "--enable") return &s->enable;
  if (option == "--ischange") return &s->ischange;
  if (option == "--occupysplitline") return &s->occupysplitline;
  if (option == "--triggertype") return &s->triggertype;
  return nullptr;
}

// Applies one option with its value; `space` is the current space index.
bool ApplyOption(const std::string& option, const std::string& value, ResultMessage* out,
                 int* space, std::string* error) {
  if (option == "--name") {
    if (value.empty()) {
      *error = "empty message name";
      return false;
    }
    out->name = value;
    return true;
  }
  if (option == "--space") {
    int32_t n = 0;
    if (!ParseInt(value, &n) || n < 1 || n > KX_PARKING_SPACES) {
      *error = "space must be 1, 2 or 3: " + value;
      return false;
    }
    *space = n - 1;
    return true;
  }
  KX_ParkingResult* s = &out->record.spaces[*space];
  if (option == "--plate") return SetPlate(value, s, error);
  int32_t* field = IntField(option, s);
  if (field == nullptr) {
    *error = "unknown option " + option;
    return false;
  }
  if (!ParseInt(value, field)) {
    *error = "not a number for " + option + ": " + value;
    return false;
  }
  return true;
}

}  // namespace

bool BuildResultMessage(const std::vector<std::string>& args, ResultMessage* out,
                        std::string* error) {
  SetDefaults(&out->record);
  int space = 0;
  for (size_t i = 0; i < args.size(); i += 2) {
    if (i + 1 >= args.size()) {
      *error = "missing value for " + args[i];
      return false;
    }
    if (!ApplyOption(args[i], args[i + 1], out, &space, error)) return false;
  }
  return true;
}

}  // namespace dpctl
