// Colour choice of the LED indication, from the colour settings document
// ("externalcontrol_enable" and "parkingledcolorcfg"). Members are read as
// integers; a missing member reads as 0. A member of the wrong JSON kind (or a
// document that is not an object) raises Json::LogicError, so that a command
// that triggered the evaluation can refuse it.
#ifndef BUSINESSSERVER_SERVER_LED_RULES_H_
#define BUSINESSSERVER_SERVER_LED_RULES_H_

#include <json/json.h>

namespace businessserver {

// True when the LED follows the state set by external control.
bool ExternalControlEnabled(const Json::Value& cfg);

// The state the LED shows: the external one when external control is
// enabled, else the one derived from results.
int LedState(const Json::Value& cfg, int frame_status, int ext_frame_status);

// Sets *color to the colour configured for `state` (0 free, 1 occupied,
// 2 reserved, 3 alarm) and returns true; any other state leaves *color.
bool StateColor(const Json::Value& cfg, int state, int* color);

// Spaces the device watches at start-up, before any result: those enabled in
// the parking-area settings "AVS_ALG_AREA_PARK". False (logged) when the
// document is not of the expected kinds.
bool EnabledAreaSpaces(const Json::Value& area, unsigned int* spaces);

// Without parking-area settings: "parking_num" of the device information
// "sys_device_info_value", at most 3; 3 when it cannot be read.
unsigned int DeviceInfoSpaces(const Json::Value& info);

}  // namespace businessserver

#endif  // BUSINESSSERVER_SERVER_LED_RULES_H_
