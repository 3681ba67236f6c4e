#include "led_rules.h"

namespace businessserver {

bool ExternalControlEnabled(const Json::Value& cfg) {
  return cfg["externalcontrol_enable"].asInt() != 0;
}

int LedState(const Json::Value& cfg, int frame_status, int ext_frame_status) {
  return ExternalControlEnabled(cfg) ? ext_frame_status : frame_status;
}

bool StateColor(const Json::Value& cfg, int state, int* color) {
  static const char* const kMembers[] = {
      "parkingfreeledcolor",
      "parkingoccupyledcolor",
      "parkingretainledcolor",
      "parkingalarmledcolor",
  };
  if (state < 0 || state > 3) return false;
  *color = cfg["parkingledcolorcfg"][kMembers[state]].asInt();
  return true;
}

}  // namespace businessserver
