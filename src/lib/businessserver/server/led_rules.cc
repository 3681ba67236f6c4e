#include "led_rules.h"

#include "kxlogging.h"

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

// Number of enabled spaces in the parking-area settings; false when the
// document is missing or not of the expected kinds.
bool EnabledAreaSpaces(const Json::Value& area, unsigned int* spaces) {
  try {
    unsigned int n = 0;
    const Json::Value& frames = area["parkingareacfg"]["parkingframe"];
    for (const Json::Value& frame : frames) {
      if (frame["parkingframeenable"].asInt() != 0) ++n;
    }
    *spaces = n;
    return true;
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << "AVS_ALG_AREA_PARK: " << e.what();
    return false;
  }
}

// "parking_num" of the device information, at most 3; 3 when it cannot be read.
unsigned int DeviceInfoSpaces(const Json::Value& info) {
  try {
    const unsigned int n = info["parking_num"].asUInt();
    return n > 2 ? 3 : n;
  } catch (const Json::Exception& e) {
    KX_LOG(KX_LOG_ERROR) << "sys_device_info_value: " << e.what();
    return 3;
  }
}

}  // namespace businessserver
